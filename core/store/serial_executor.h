// Runs work handed to it one piece at a time, in the order it was handed
// over, on another executor (which may have many threads). One SQLite
// connection is used through one of these, so its operations never overlap
// and take effect in the order they were started.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/runtime/blocking_call.h"

namespace velna::core {

class SerialExecutor {
 public:
  explicit SerialExecutor(Executor target);
  // An executor that feeds this queue; it may outlive the SerialExecutor.
  Executor executor() const;

 private:
  struct State {
    Executor target;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool draining = false;
  };
  static void post(const std::shared_ptr<State>& state, std::function<void()> work);
  static void drain(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
