// The status of the user's own confirmed messages, from the other members'
// read and delivered marks.
#pragma once

#include <string_view>

#include "core/chats/client_state.h"

namespace velna::core {

// Sets `status` on every confirmed row `myId` sent; other rows are left.
void applyStatuses(View& view, const Json& chat, std::string_view myId);

}  // namespace velna::core
