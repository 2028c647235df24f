// core_call, core_watch and core_unwatch: the page's way to the core
// surface. Bodies run on the GTK thread only long enough to hand the work to
// the core thread; answers and slice values come back from there.
#pragma once

#include "host/bridge/channels.h"
#include "host/bridge/dispatcher.h"
#include "host/core_host/core_host.h"

namespace velna::host {

// The failure of every core command while the core could not be started.
inline constexpr std::string_view kCoreUnavailable = "The client core is not running.";

void installCoreCommands(Dispatcher& dispatcher, Channels& channels, CoreHost& core);

}  // namespace velna::host
