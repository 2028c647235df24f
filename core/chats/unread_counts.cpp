#include "core/chats/unread_counts.h"

#include <algorithm>
#include <optional>

#include "core/chats/chats_clock.h"
#include "core/chats/records.h"
#include "core/crypto/json_fields.h"

namespace velna::core {

bool chatMuted(const Json& chat, std::string_view nowIso) {
  const std::optional<std::int64_t> until = isoInstantMs(textField(chat, "muted_until"));
  const std::optional<std::int64_t> now = isoInstantMs(nowIso);
  return until && now && *until > *now;
}

std::int64_t chatUnreadCount(const Json& chat) {
  const std::int64_t unread = countField(chat, "unread");
  if (unread > 0) return std::min(unread, kLargestExactCount);
  return flagField(chat, "marked_unread") ? 1 : 0;
}

std::int64_t unreadTotal(const ClientState& state, std::string_view nowIso) {
  std::int64_t total = 0;
  for (const auto& [id, chat] : state.chats) {
    if (flagField(chat, "archived") || textField(chat, "kind") == "channel" || chatMuted(chat, nowIso)) continue;
    // Each count is at most kLargestExactCount, so the sum cannot overflow before it is capped.
    total = std::min(total + chatUnreadCount(chat), kLargestExactCount);
  }
  return total;
}

}  // namespace velna::core
