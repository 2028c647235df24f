// The line a system message shows and previews as.
#pragma once

#include <string>
#include <string_view>

#include "core/web/address.h"

namespace velna::core {

// `system`: the message's system record; `chat`: the chat record (kind and
// members name the actor and target). Empty for events without a text.
std::string systemDescription(const Json& system, const Json& chat, std::string_view myId);

}  // namespace velna::core
