// A thread of its own that runs the work it is given, in order: an executor
// for a store where no I/O runtime is at hand (tools, tests, benchmarks).
// Work still queued when it is destroyed runs first; then the thread joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/runtime/blocking_call.h"

namespace velna::core {

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Valid while the WorkerThread lives.
  Executor executor();
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velna::core
