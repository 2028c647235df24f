// Where a device keeps its Olm account in the user's store, and whether it
// has one yet: a store without it belongs to a device starting for the
// first time.
#pragma once

#include <string_view>

#include "core/runtime/task.h"
#include "core/store/database.h"

namespace velna::core {

inline constexpr std::string_view kDeviceAccountEntry = "account";

// True while `store` holds no account. A store that cannot be read counts
// as holding one: the start that follows reports its own failure.
Task<bool> isNewDevice(Database store);

}  // namespace velna::core
