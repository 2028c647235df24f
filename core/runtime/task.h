// Task<T>: the core's coroutine type. A task starts when it is awaited (or
// spawned), runs on the event loop, and hands its value or exception to the
// awaiting coroutine.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace velna::core {

template <class T>
class Task;

namespace detail {

// A task that finishes while its awaiter is still starting it hands control
// back by returning from await_suspend instead of resuming the awaiter from
// inside itself. Without that, a loop of awaits that complete at once would
// nest one stack frame per iteration wherever the compiler does not turn the
// hand-over into a tail call (sanitizer builds, for one).
struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool startingInline = false;
  bool finished = false;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      auto& promise = self.promise();
      promise.finished = true;
      if (promise.startingInline || !promise.continuation) return std::noop_coroutine();
      return promise.continuation;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  explicit Task(Handle handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) noexcept {
    auto& promise = handle_.promise();
    promise.continuation = awaiting;
    promise.startingInline = true;
    handle_.resume();
    promise.startingInline = false;
    return !promise.finished;  // finished already: carry on without suspending
  }
  T await_resume() { return handle_.promise().take(); }

 private:
  Handle handle_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Runs the coroutine a lambda makes while keeping the lambda alive. A
// lambda's captures live in the lambda object, so the coroutine of an
// immediately invoked temporary lambda would outlive its captures.
template <class F>
auto withCaptures(F lambda) -> std::invoke_result_t<F&> {
  co_return co_await lambda();
}

// Starts `task` now and lets it run to its end on its own. An exception that
// escapes it goes to `onError` (by default it is dropped: a detached task must
// catch what it cares about).
void spawn(Task<void> task, std::function<void(std::exception_ptr)> onError = {});

}  // namespace velna::core
