// The chats' part of the core surface: the conversation operations bound to
// the signed-in user's MessengerClient, and the `chatList`, `view` and
// `shell` slices made from its state. While signed out the operations fail
// with kSignedOutText and the slices read empty (no rows, no view, no counts).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/chats/messenger_client.h"
#include "core/surface/surface.h"

namespace velna::core {

inline constexpr std::string_view kSignedOutText = "You are signed out.";

struct MessengerSource {
  // The signed-in user's client, or null.
  std::function<std::shared_ptr<MessengerClient>()> current;
  // Calls `changed` whenever `current` may answer another client; answers
  // the stop.
  std::function<std::function<void()>(std::function<void()> changed)> changes;
};

void defineChatsSurface(Surface& surface, MessengerSource source);

}  // namespace velna::core
