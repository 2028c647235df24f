// The spaces' host over the user's MessengerClient: spaces are published in
// its state, chats put and fetched through it.
#pragma once

#include <memory>
#include <string_view>

#include "core/chats/messenger_client.h"
#include "core/spaces/spaces_host.h"

namespace velna::core {

inline constexpr std::string_view kSpacesClosed = "The spaces have closed.";

// The host reaches the messenger only while it exists; afterwards its calls
// raise kSpacesClosed.
std::shared_ptr<SpacesHost> messengerSpacesHost(const std::shared_ptr<MessengerClient>& messenger);

}  // namespace velna::core
