// How many unread chats' messages the user is told about. The counts come
// from the service's chat records, which are untrusted: negative counts read
// as none and sums stop at the largest number the page reads exactly.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/chats/client_state.h"

namespace velna::core {

// The largest whole number a JSON reader with double precision keeps exact.
inline constexpr std::int64_t kLargestExactCount = (std::int64_t{1} << 53) - 1;

// A chat is muted while its `muted_until` is an instant after `nowIso`. The
// instants are compared as instants, since other devices may write them with
// a zone offset or another precision.
bool chatMuted(const Json& chat, std::string_view nowIso);

// One chat's count: its `unread` when above 0, else 1 when the user marked it
// unread, else 0.
std::int64_t chatUnreadCount(const Json& chat);

// The count beside "Chats" and in the window title: the chats' counts summed
// over chats that are neither muted, archived nor channels.
std::int64_t unreadTotal(const ClientState& state, std::string_view nowIso);

}  // namespace velna::core
