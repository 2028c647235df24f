// The realtime connection's sockets live on a thread of their own, so that
// network waits never hold up the core loop. Core coroutines start socket
// operations there with IoStep and resume on the core loop when they finish.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <coroutine>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/runtime/event_loop.h"

namespace velna::core {

class IoThread {
 public:
  IoThread();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

// Called on the I/O thread when an operation ends.
using IoDone = std::function<void(boost::system::error_code)>;

// One asynchronous socket operation: `start` runs on the I/O thread and must
// call the IoDone it gets exactly once; the awaiting coroutine resumes on the
// core loop with the error code. Results other than the code are written by
// `start`'s handler into the coroutine's locals, which the hand-over between
// the threads makes visible to it. GCC 12 destroys temporaries in a co_await
// expression twice, so declare the step as a named local, then await it.
class IoStep {
 public:
  IoStep(boost::asio::io_context& io, std::function<void(IoDone)> start)
      : io_(io), start_(std::move(start)), loop_(EventLoop::current()) {
    if (loop_ == nullptr) throw std::logic_error("an I/O step needs a running event loop");
  }
  IoStep(const IoStep&) = delete;
  IoStep& operator=(const IoStep&) = delete;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    boost::asio::post(io_, [this, handle] {
      start_([this, handle](boost::system::error_code error) {
        error_ = error;
        loop_->post([handle] { handle.resume(); });
      });
    });
  }
  boost::system::error_code await_resume() const noexcept { return error_; }

 private:
  boost::asio::io_context& io_;
  std::function<void(IoDone)> start_;
  EventLoop* loop_;
  boost::system::error_code error_;
};

}  // namespace velna::core
