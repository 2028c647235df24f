// The outbox: items waiting to be sent, kept sealed under "outbox" in queue
// order. Every change is a read-modify-write of the whole entry, done one
// at a time and awaited, so concurrent queueing and removal lose nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/runtime/locks.h"
#include "core/store/sealed_store.h"
#include "core/web/address.h"

namespace velna::core {

inline constexpr const char* kOutboxKey = "outbox";

class Outbox {
 public:
  explicit Outbox(SealedStore store) : store_(std::move(store)) {}

  // The items in queue order; read from the store once, then kept.
  Task<std::vector<Json>> items();
  // Removes any item with the item's `clientId` and appends the item.
  Task<void> put(Json item);
  // True when an item was removed.
  Task<bool> remove(std::string clientId);
  // Whether an item with this client id is queued (after the first read).
  bool contains(const std::string& clientId) const;
  bool empty() const { return items_.empty(); }

 private:
  Task<void> loadLocked();
  Task<void> write(std::vector<Json> next);

  SealedStore store_;
  PriorityLock lock_;
  bool loaded_ = false;
  std::vector<Json> items_;
};

}  // namespace velna::core
