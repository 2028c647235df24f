/*
 * Both locks queue waiters as Signals and hand over on release by resolving the next one, so the
 * lock is never free between holders. Each acquire returns a LockGuard whose release calls this
 * file's release.
 */
#include "core/runtime/locks.h"

namespace velna::core {

Task<LockGuard> PriorityLock::acquire(Urgency urgency) {
  if (held_) {
    Signal turn;
    (urgency == Urgency::Urgent ? urgent_ : background_).push_back(turn);
    co_await turn;  // release() hands the lock over without letting go
  }
  held_ = true;
  co_return LockGuard([this] { release(); });
}

void PriorityLock::release() {
  auto& next = !urgent_.empty() ? urgent_ : background_;
  if (next.empty()) {
    held_ = false;
    return;
  }
  Signal turn = next.front();
  next.pop_front();
  turn.resolve({});
}

Task<LockGuard> KeyedQueue::acquire(std::string key) {
  auto it = keys_.find(key);
  if (it != keys_.end()) {
    Signal turn;
    it->second.push_back(turn);
    co_await turn;
  } else {
    // An empty deque marks the key as held. release() erases it when no one waits, so activeKeys()
    // drops back to zero.
    keys_.emplace(key, std::deque<Signal>{});
  }
  co_return LockGuard([this, key] { release(key); });
}

void KeyedQueue::release(const std::string& key) {
  auto it = keys_.find(key);
  if (it == keys_.end()) return;
  if (it->second.empty()) {
    keys_.erase(it);
    return;
  }
  Signal turn = it->second.front();
  it->second.pop_front();
  turn.resolve({});
}

}  // namespace velna::core
