// The bodies of spool_write, spool_size, spool_read, spool_delete and
// spool_ids over the host's spool.
#pragma once

#include "core/spool/host_spool.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

void installSpoolCommands(Dispatcher& dispatcher, core::HostSpool& spool);

}  // namespace velna::host
