#include "core/chats/outbox.h"

#include <algorithm>

#include "core/chats/records.h"

namespace velna::core {

Task<void> Outbox::loadLocked() {
  if (loaded_) co_return;
  std::string key = kOutboxKey;
  const std::optional<Value> stored = co_await store_.get(std::move(key));
  items_.clear();
  if (stored && stored->is_array()) {
    for (const Value& item : *stored) {
      if (item.is_object() && !textField(item, "clientId").empty() && !textField(item, "chatId").empty()) {
        items_.push_back(item);
      }
    }
  }
  loaded_ = true;
}

// The list in memory changes only once the store holds it.
Task<void> Outbox::write(std::vector<Json> next) {
  Value stored = Value::array();
  for (const Json& item : next) stored.push_back(item);
  std::string key = kOutboxKey;
  co_await store_.set(std::move(key), std::move(stored));
  items_ = std::move(next);
}

Task<std::vector<Json>> Outbox::items() {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  co_return items_;
}

Task<void> Outbox::put(Json item) {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  const std::string clientId = textField(item, "clientId");
  std::vector<Json> next;
  next.reserve(items_.size() + 1);
  for (const Json& queued : items_) {
    if (textField(queued, "clientId") != clientId) next.push_back(queued);
  }
  next.push_back(std::move(item));
  co_await write(std::move(next));
}

Task<bool> Outbox::remove(std::string clientId) {
  LockGuard held = co_await lock_.acquire();
  co_await loadLocked();
  std::vector<Json> next;
  for (const Json& queued : items_) {
    if (textField(queued, "clientId") != clientId) next.push_back(queued);
  }
  if (next.size() == items_.size()) co_return false;
  co_await write(std::move(next));
  co_return true;
}

bool Outbox::contains(const std::string& clientId) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const Json& item) { return textField(item, "clientId") == clientId; });
}

}  // namespace velna::core
