// The core's event loop: one thread, every core object lives on it. Other
// threads reach it only by posting closures.
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <thread>

namespace velna::core {

class EventLoop {
  struct Link;

 public:
  // For threads that may outlive the loop (a network client finishing a
  // transfer late): posts while the loop exists and drops the task after.
  class Ref {
   public:
    void post(std::function<void()> task) const;

   private:
    friend class EventLoop;
    explicit Ref(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
  };

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs `task` on the loop thread, after what is already queued. Safe from
  // any thread.
  void post(std::function<void()> task);

  Ref ref() const { return Ref(link_); }

  // Runs the loop on the calling thread until stop(); or on a thread of its
  // own.
  void run();
  void start();
  // Ends run(); queued tasks that have not started are dropped. Joins the
  // loop's own thread when there is one (not from inside it).
  void stop();

  bool inLoopThread() const;
  boost::asio::io_context& context() { return context_; }

  // The loop running on the calling thread, or null.
  static EventLoop* current();

 private:
  std::shared_ptr<Link> link_;
  boost::asio::io_context context_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::thread::id loopThread_;
};

}  // namespace velna::core
