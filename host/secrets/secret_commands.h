// The bodies of secret_get, secret_set and secret_delete.
#pragma once

#include <string_view>

#include "host/bridge/dispatcher.h"
#include "host/secrets/secret_store.h"

namespace velna::host {

// The answer for a key of the core's own entries (the session token, the
// pickle keys, a sign-in under way): the page never reads, writes or deletes
// them, since a replaced or deleted pickle key loses the user's keys for good.
inline constexpr std::string_view kKeyReserved = "That keychain name is reserved for Velna's own secrets.";

// Keys that break the key rule, and the core's own keys, are refused before
// the store is asked.
void installSecretCommands(Dispatcher& dispatcher, SecretStore& store);

}  // namespace velna::host
