// The bodies of api_fetch and api_fetch_cancel: the page's requests go out
// through the shared relay client, the head answers the command and the body
// follows on the bridge channel the request named.
#pragma once

#include "host/app/host_states.h"
#include "host/bridge/channels.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

void installRelayCommands(Dispatcher& dispatcher, Channels& channels, RelayState& state);

// The shared client, built on first use; a failed build is tried again by
// the next request. Raises RelayRefusal.
std::shared_ptr<core::RelayClient> sharedRelayClient(RelayState& state);

}  // namespace velna::host
