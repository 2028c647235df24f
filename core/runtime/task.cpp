/*
 * spawn() starts a task through a self-owning coroutine that awaits it and reports any escaping
 * exception to onError.
 */
#include "core/runtime/task.h"

namespace velna::core {

namespace {

// Runs eagerly and frees itself at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Never suspending at the end lets the frame destroy itself when runDetached returns, so
    // nothing needs to own it.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

Detached runDetached(Task<void> task, std::function<void(std::exception_ptr)> onError) {
  try {
    co_await task;
  } catch (...) {
    if (onError) onError(std::current_exception());
  }
}

}  // namespace

void spawn(Task<void> task, std::function<void(std::exception_ptr)> onError) {
  runDetached(std::move(task), std::move(onError));
}

}  // namespace velna::core
