// Ordering for coroutines on one event loop: a serialising lock whose urgent
// waiters go before background ones, and per-key queues.
#pragma once

#include <coroutine>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "core/runtime/deferred.h"
#include "core/runtime/task.h"

namespace velna::core {

// Releases what it holds when it goes out of scope.
class LockGuard {
 public:
  LockGuard() = default;
  explicit LockGuard(std::function<void()> release) : release_(std::move(release)) {}
  LockGuard(LockGuard&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  LockGuard& operator=(LockGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  ~LockGuard() { unlock(); }
  void unlock() {
    if (auto release = std::exchange(release_, nullptr)) release();
  }

 private:
  std::function<void()> release_;
};

enum class Urgency { Urgent, Background };

// One holder at a time. When it is released, the longest-waiting urgent
// waiter goes next; background waiters go only when no urgent one waits.
class PriorityLock {
 public:
  Task<LockGuard> acquire(Urgency urgency = Urgency::Background);
  bool held() const { return held_; }
  std::size_t waiting() const { return urgent_.size() + background_.size(); }

 private:
  void release();
  bool held_ = false;
  std::deque<Signal> urgent_;
  std::deque<Signal> background_;
};

// Operations on the same key run one after another, in the order they
// asked; different keys do not wait for each other.
class KeyedQueue {
 public:
  Task<LockGuard> acquire(std::string key);
  std::size_t activeKeys() const { return keys_.size(); }

 private:
  void release(const std::string& key);
  std::map<std::string, std::deque<Signal>> keys_;  // present while held; waiters in order
};

}  // namespace velna::core
