#include "core/store/serial_executor.h"

#include <utility>

namespace velna::core {

SerialExecutor::SerialExecutor(Executor target) : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
}

Executor SerialExecutor::executor() const {
  return [state = state_](std::function<void()> work) { post(state, std::move(work)); };
}

void SerialExecutor::post(const std::shared_ptr<State>& state, std::function<void()> work) {
  {
    std::lock_guard lock(state->mutex);
    state->queue.push_back(std::move(work));
    if (state->draining) return;
    state->draining = true;
  }
  state->target([state] { drain(state); });
}

void SerialExecutor::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(state->mutex);
      if (state->queue.empty()) {
        state->draining = false;
        return;
      }
      work = std::move(state->queue.front());
      state->queue.pop_front();
    }
    // Work handed here reports its own failures (BlockingCall carries them back);
    // one that still throws must not stop the queue for everything after it.
    try {
      work();
    } catch (...) {
    }
  }
}

}  // namespace velna::core
