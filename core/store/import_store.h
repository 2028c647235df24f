// The import queue's own sealing, independent of the pickle key: a random
// AES-256-GCM key made on first use and kept in the user's table under the
// prefix followed by "key" (it never leaves that database, so deleting the
// database discards what was queued), and values under the prefix, "v:" and
// their id as {iv, data}: the AES-GCM ciphertext of the value's text,
// without additional data.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/runtime/task.h"
#include "core/store/database.h"
#include "core/store/value.h"

namespace velna::core {

class ImportStore {
 public:
  explicit ImportStore(Database table, std::string prefix = "import:");

  // Any failure reads as absent.
  Task<std::optional<Value>> get(std::string id);
  // Raises ValueError or StoreError. Operations on one id take effect in the
  // order they were started.
  Task<void> set(std::string id, Value value);
  Task<void> remove(std::string id);

  struct State;  // defined in import_store.cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
