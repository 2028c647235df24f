#include "core/runtime/event_loop.h"

#include <boost/asio/post.hpp>

namespace velna::core {

namespace {
thread_local EventLoop* currentLoop = nullptr;
}

EventLoop::EventLoop() : work_(std::make_unique<decltype(work_)::element_type>(context_.get_executor())) {}

EventLoop::~EventLoop() { stop(); }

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
  work_.reset();
  context_.stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool EventLoop::inLoopThread() const { return std::this_thread::get_id() == loopThread_; }

EventLoop* EventLoop::current() { return currentLoop; }

}  // namespace velna::core
