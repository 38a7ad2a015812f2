#pragma once
// Worker threads: start one, wait for its end, ask whether it still runs.
// A `Thread` that is destroyed while its procedure runs waits for it first.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

struct Thread {
  std::thread worker;
  std::shared_ptr<std::atomic<bool>> running;
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();
};

// Starts `procedure` on a new thread; nullptr when no thread can be started.
std::unique_ptr<Thread> StartThread(std::function<void()> procedure);
// A handle that stands for a thread whose procedure has already returned:
// waiting for it returns at once and it never runs. It is what a thread
// started for a procedure that does nothing would be once it ended, without
// making one (a thread costs its stack, and its first free a heap arena).
std::unique_ptr<Thread> EndedThread();
// Waits for the end of the thread; a thread already awaited returns at once.
void WaitThread(Thread& thread);
bool IsThreadRunning(const Thread& thread);

}  // namespace platform
