// A result that is settled once and may be awaited by any number of
// coroutines, like a promise: waiters resume on the event loop, in the order
// they started waiting, after the code that settled it has returned.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/runtime/event_loop.h"

namespace velna::core {

namespace detail {
// Resumes `handle` later on the current loop (directly when there is none,
// as in a test driving coroutines by hand).
inline void resumeLater(std::coroutine_handle<> handle) {
  if (EventLoop* loop = EventLoop::current()) {
    loop->post([handle] { handle.resume(); });
  } else {
    handle.resume();
  }
}
}  // namespace detail

template <class T>
class Deferred {
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  Deferred() : state_(std::make_shared<State>()) {}

  bool settled() const { return state_->settled; }

  void resolve(T value) {
    if (state_->settled) return;
    state_->value.emplace(std::move(value));
    settle();
  }
  void reject(std::exception_ptr error) {
    if (state_->settled) return;
    state_->error = std::move(error);
    settle();
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      return *state->value;  // every waiter gets its own copy
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  void settle() {
    state_->settled = true;
    for (auto waiter : std::exchange(state_->waiters, {})) detail::resumeLater(waiter);
  }
  std::shared_ptr<State> state_;
};

// Deferred<void> carries no value.
struct Settled {};
using Signal = Deferred<Settled>;

}  // namespace velna::core
