/*
 * sleepFor puts a steady timer on the current loop's context and links the token to it, so
 * cancelling ends the wait early.
 */
#include "core/runtime/timers.h"

#include <boost/asio/steady_timer.hpp>

#include "core/runtime/event_loop.h"

namespace velna::core {

namespace {

struct TimerAwaiter {
  boost::asio::steady_timer& timer;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The handler runs on the loop thread: resuming here is resuming later.
    timer.async_wait([handle](const boost::system::error_code&) { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

Task<void> sleepFor(Milliseconds delay, CancellationToken token) {
  token.throwIfCancelled();
  EventLoop* loop = EventLoop::current();
  if (loop == nullptr) throw std::logic_error("sleepFor needs a running event loop");
  boost::asio::steady_timer timer(loop->context(), delay);
  const auto registration = token.onCancel([&timer] { timer.cancel(); });
  co_await TimerAwaiter{timer};
  // The registration captures a timer that lives on this frame, so it is removed before the frame
  // ends. The check after it tells cancellation apart from expiry, because the wait's error code
  // is ignored.
  token.remove(registration);
  token.throwIfCancelled();
}

}  // namespace velna::core
