/*
 * Wraps a Boost.Asio io_context that one thread runs. A shared Link lets Ref holders post through
 * a mutex only while the loop object exists, and a thread-local pointer records which loop runs on
 * the current thread.
 */
#include "core/runtime/event_loop.h"

#include <boost/asio/post.hpp>

#include <mutex>

namespace velna::core {

namespace {
thread_local EventLoop* currentLoop = nullptr;
}

struct EventLoop::Link {
  std::mutex mutex;
  EventLoop* loop = nullptr;
};

EventLoop::EventLoop()
    : link_(std::make_shared<Link>()),
      work_(std::make_unique<decltype(work_)::element_type>(context_.get_executor())) {
  link_->loop = this;
}

EventLoop::~EventLoop() {
  {
    const std::lock_guard lock(link_->mutex);
    // Clearing the pointer under the lock means a concurrent Ref::post either finishes its post
    // first or sees null and drops its task.
    link_->loop = nullptr;
  }
  stop();
}

void EventLoop::Ref::post(std::function<void()> task) const {
  {
    const std::lock_guard lock(link_->mutex);
    if (link_->loop != nullptr) {
      link_->loop->post(std::move(task));
      return;
    }
  }
  // The loop is gone; the task (and what it holds) is released here, outside the lock.
}

void EventLoop::post(std::function<void()> task) { boost::asio::post(context_, std::move(task)); }

void EventLoop::run() {
  loopThread_ = std::this_thread::get_id();
  EventLoop* previous = std::exchange(currentLoop, this);
  context_.run();
  currentLoop = previous;
}

void EventLoop::start() {
  thread_ = std::thread([this] { run(); });
}

void EventLoop::stop() {
  // Dropping the work guard lets run() return once idle, and stop() then ends it even with tasks
  // still queued.
  work_.reset();
  context_.stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool EventLoop::inLoopThread() const { return std::this_thread::get_id() == loopThread_; }

EventLoop* EventLoop::current() { return currentLoop; }

}  // namespace velna::core
