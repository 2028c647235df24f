// The spaces' host over the user's MessengerClient: spaces are published in
// its state, chats put and fetched through it.
#pragma once

#include <memory>

#include "core/chats/messenger_client.h"
#include "core/spaces/spaces_host.h"

namespace velna::core {

std::shared_ptr<SpacesHost> messengerSpacesHost(std::shared_ptr<MessengerClient> messenger);

}  // namespace velna::core
