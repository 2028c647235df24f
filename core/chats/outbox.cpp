/*
 * Keeps the queue of unsent items both in a sealed store entry and in memory. Each public change
 * takes the lock, loads the entry once through loadLocked, and then builds a new whole list that
 * write stores before adopting it. Calls therefore run one at a time, and each one sees the list
 * the previous call left. Items are matched by clientId.
 */
#include "core/chats/outbox.h"

#include <algorithm>

namespace velna::core {

// A failed read leaves the outbox unread, so the next use reads again
// instead of writing over what it could not see.
Task<void> Outbox::loadLocked() {
  if (loaded_) co_return;
  std::string key = kOutboxKey;
  const std::optional<Value> stored = co_await store_.get(std::move(key));
  // Entries that readOutboxItem refuses are left out, so the next write removes them from the
  // store. A stored value that is not an array reads as an empty queue.
  items_.clear();
  if (stored && stored->is_array()) {
    for (const Value& entry : *stored) {
      if (std::optional<OutboxItem> item = readOutboxItem(entry)) items_.push_back(std::move(*item));
    }
  }
  loaded_ = true;
}

// The list in memory changes only once the store holds it.
Task<void> Outbox::write(std::vector<OutboxItem> next) {
  Value stored = Value::array();
  for (const OutboxItem& item : next) stored.push_back(toJson(item));
  std::string key = kOutboxKey;
  co_await store_.set(std::move(key), std::move(stored));
  items_ = std::move(next);
}

Task<std::vector<OutboxItem>> Outbox::items() {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  co_return items_;
}

Task<void> Outbox::put(OutboxItem item) {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  std::vector<OutboxItem> next;
  next.reserve(items_.size() + 1);
  for (const OutboxItem& queued : items_) {
    if (queued.clientId != item.clientId) next.push_back(queued);
  }
  // Putting a clientId that is already queued moves it to the end: [a, b, c] put b gives [a, c,
  // b].
  next.push_back(std::move(item));
  co_await write(std::move(next));
}

Task<bool> Outbox::remove(std::string clientId) {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  std::vector<OutboxItem> next;
  for (const OutboxItem& queued : items_) {
    if (queued.clientId != clientId) next.push_back(queued);
  }
  // When nothing matched, nothing is written and the call gives false.
  if (next.size() == items_.size()) co_return false;
  co_await write(std::move(next));
  co_return true;
}

bool Outbox::contains(const std::string& clientId) const {
  return std::any_of(items_.begin(), items_.end(), [&](const OutboxItem& item) { return item.clientId == clientId; });
}

}  // namespace velna::core
