// Blocking work for another executor, awaited from the event loop: the work
// runs there and the awaiting coroutine resumes on the loop with its result.
// GCC 12 destroys a class temporary built inside a co_await expression twice,
// so the awaiter must never be one: declare the call as a named local and
// then await it:
//
//   BlockingCall call(executor, [key] { ... });
//   auto result = co_await call;
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/runtime/event_loop.h"

namespace velna::core {

using Executor = std::function<void(std::function<void()>)>;

template <class Work>
class BlockingCall {
 public:
  using Result = std::invoke_result_t<Work&>;

  BlockingCall(Executor executor, Work work)
      : executor_(std::move(executor)), work_(std::move(work)), loop_(EventLoop::current()) {
    if (loop_ == nullptr) throw std::logic_error("a blocking call needs a running event loop");
  }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    executor_([this, handle] {
      try {
        if constexpr (std::is_void_v<Result>) {
          work_();
        } else {
          result_.emplace(work_());
        }
      } catch (...) {
        error_ = std::current_exception();
      }
      loop_->post([handle] { handle.resume(); });
    });
  }
  Result await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Result>) return std::move(*result_);
  }

 private:
  Executor executor_;
  Work work_;
  EventLoop* loop_;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result_{};
  std::exception_ptr error_;
};

}  // namespace velna::core
