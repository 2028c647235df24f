// The outbox: items waiting to be sent, kept sealed under "outbox" in queue
// order. Every change is a read-modify-write of the whole entry, done one
// at a time and awaited, so concurrent queueing and removal lose nothing.
// An entry that could not be read (its key locked away) is never taken for
// an empty one: reads and changes raise until it can be read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/chats/outbox_item.h"
#include "core/runtime/locks.h"
#include "core/store/sealed_store.h"

namespace velna::core {

inline constexpr const char* kOutboxKey = "outbox";

class Outbox {
 public:
  explicit Outbox(SealedStore store) : store_(std::move(store)) {}

  // The items in queue order; read from the store once, then kept. Raises
  // when the store cannot be read.
  Task<std::vector<OutboxItem>> items();
  // Removes any item with the item's client id and appends the item.
  Task<void> put(OutboxItem item);
  // True when an item was removed.
  Task<bool> remove(std::string clientId);
  // Whether an item with this client id is queued (after the first read).
  bool contains(const std::string& clientId) const;
  // False until the entry was read: what could not be read may hold items.
  bool empty() const { return loaded_ && items_.empty(); }

 private:
  Task<void> loadLocked();
  Task<void> write(std::vector<OutboxItem> next);

  SealedStore store_;
  PriorityLock lock_;
  bool loaded_ = false;
  std::vector<OutboxItem> items_;
};

}  // namespace velna::core
