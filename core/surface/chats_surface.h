// The chats' part of the core surface: the conversation operations bound to
// the signed-in user's MessengerClient, and the `chatList`, `view` and
// `shell` slices made from its state. While signed out the operations fail
// with kSignedOutText and the slices read empty (no rows, no view, no counts).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/chats/messenger_client.h"
#include "core/surface/messenger_slice.h"
#include "core/surface/surface.h"

namespace velna::core {

void defineChatsSurface(Surface& surface, MessengerSource source);

}  // namespace velna::core
