// Worker threads on std::thread, with a flag that tells whether the
// procedure still runs.

#include "platform/core/thread.h"

#include <system_error>

namespace platform {

Thread::~Thread() {
  if (worker.joinable()) worker.join();
}

std::unique_ptr<Thread> StartThread(std::function<void()> procedure) {
  auto thread = std::make_unique<Thread>();
  thread->running = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> running = thread->running;
  // std::thread reports a thread that cannot be started only by throwing.
  try {
    thread->worker = std::thread([running, work = std::move(procedure)]() {
      if (work) work();
      running->store(false);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return thread;
}

std::unique_ptr<Thread> EndedThread() {
  auto thread = std::make_unique<Thread>();
  thread->running = std::make_shared<std::atomic<bool>>(false);
  return thread;
}

void WaitThread(Thread& thread) {
  if (thread.worker.joinable()) thread.worker.join();
}

bool IsThreadRunning(const Thread& thread) {
  return thread.running && thread.running->load();
}

}  // namespace platform
