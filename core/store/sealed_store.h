// The sealing layer over the per-user table: values under sealed keys are
// stored as sealed records under a key derived from the user's pickle key;
// other keys pass through unchanged. Operations on one sealed key take
// effect in the order they were started (a read waits for the writes and
// deletes queued before it).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/primitives/secret_bytes.h"
#include "core/runtime/task.h"
#include "core/store/database.h"
#include "core/store/derived_key.h"
#include "core/store/value.h"

namespace velna::core {

// What a sealed operation raises (as StoreError) when the pickle key
// cannot be fetched.
inline constexpr std::string_view kSealingKeyUnavailable = "The local data is locked. Unlock your keyring and try again.";

class SealedStore {
 public:
  SealedStore(Database table, PickleKeySource pickleKey);

  // A sealed entry that does not open (another pickle key, a damaged or
  // moved record) reads as absent and stays in place. A plain value under a
  // sealed key is returned as it is and sealed in place afterwards. Storage
  // failures, and a sealed entry whose pickle key cannot be fetched, raise
  // StoreError.
  Task<std::optional<Value>> get(std::string key);
  // Raises when the value cannot be sealed (no pickle key as StoreError,
  // ValueError) or stored; a failure does not hold up later operations on
  // the key.
  Task<void> set(std::string key, Value value);
  Task<void> remove(std::string key);
  // Key names are never sealed.
  Task<std::vector<std::string>> keys(std::string prefix);

  struct State;  // defined in sealed_store.cpp

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
