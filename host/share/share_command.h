// The body of share: this desktop has no system share sheet.
#pragma once

#include "host/bridge/dispatcher.h"

namespace velna::host {

inline constexpr std::string_view kShareUnsupported = "unsupported";

// The bridge checks the arguments (text, and url, title, anchor or null);
// every well-formed call then fails with kShareUnsupported and shows nothing.
void installShareCommand(Dispatcher& dispatcher);

}  // namespace velna::host
