/*
 * Runs queued work in order on the one thread it owns. executor() appends under the mutex and
 * wakes the thread, and the destructor sets stopping_ and then joins.
 */
#include "core/store/worker_thread.h"

namespace velna::core {

WorkerThread::WorkerThread() : thread_([this] { loop(); }) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

Executor WorkerThread::executor() {
  return [this](std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  };
}

void WorkerThread::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The loop ends only when the queue is empty with stopping_ set, so work queued before
      // destruction still runs.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace velna::core
