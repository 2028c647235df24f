/*
 * Reports whether a store lacks the account entry; a read failure counts as not new.
 */
#include "core/crypto/device_account.h"

#include <string>

namespace velna::core {

Task<bool> isNewDevice(Database store) {
  try {
    std::string key(kDeviceAccountEntry);
    const auto account = co_await store.get(std::move(key));
    co_return !account.has_value();
  } catch (const StoreError&) {
    co_return false;
  }
}

}  // namespace velna::core
