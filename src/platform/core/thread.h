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
// Waits for the end of the thread; a thread already awaited returns at once.
void WaitThread(Thread& thread);
bool IsThreadRunning(const Thread& thread);

}  // namespace platform
