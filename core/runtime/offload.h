// Running blocking work off the core thread: the work goes to another
// executor (the host's I/O runtime, a worker thread) and its result comes
// back to the event loop, where the awaiting coroutine resumes.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include "core/runtime/event_loop.h"
#include "core/runtime/task.h"

namespace velna::core {

using Executor = std::function<void(std::function<void()>)>;

template <class Work>
auto offload(Executor executor, Work work) -> Task<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  struct Awaiter {
    Executor executor;
    Work work;
    EventLoop* loop;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      executor([this, handle] {
        try {
          if constexpr (std::is_void_v<Result>) {
            work();
          } else {
            result.emplace(work());
          }
        } catch (...) {
          error = std::current_exception();
        }
        loop->post([handle] { handle.resume(); });
      });
    }
    Result await_resume() {
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<Result>) return std::move(*result);
    }
  };
  if (EventLoop::current() == nullptr) throw std::logic_error("offload needs a running event loop");
  co_return co_await Awaiter{std::move(executor), std::move(work), EventLoop::current(), {}, nullptr};
}

}  // namespace velna::core
