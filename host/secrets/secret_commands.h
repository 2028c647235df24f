// The bodies of secret_get, secret_set and secret_delete.
#pragma once

#include "host/bridge/dispatcher.h"
#include "host/secrets/secret_store.h"

namespace velna::host {

// Keys that break the key rule are refused before the store is asked.
void installSecretCommands(Dispatcher& dispatcher, SecretStore& store);

}  // namespace velna::host
