#include "core/chats/unread_counts.h"

#include <algorithm>
#include <optional>

#include "core/chats/chats_clock.h"
#include "core/chats/records.h"
#include "core/json/json_fields.h"

namespace velna::core {

namespace {

bool mutedAt(const Json& chat, std::optional<std::int64_t> nowMs) {
  const std::optional<std::int64_t> until = isoInstantMs(textField(chat, "muted_until"));
  return until && nowMs && *until > *nowMs;
}

}  // namespace

bool chatMuted(const Json& chat, std::string_view nowIso) { return mutedAt(chat, isoInstantMs(nowIso)); }

std::int64_t chatUnreadCount(const Json& chat) {
  const std::int64_t unread = countField(chat, "unread");
  if (unread > 0) return std::min(unread, kLargestExactCount);
  return flagField(chat, "marked_unread") ? 1 : 0;
}

std::int64_t unreadTotal(const ClientState& state, std::string_view nowIso) {
  const std::optional<std::int64_t> nowMs = isoInstantMs(nowIso);
  std::int64_t total = 0;
  for (const auto& [id, chat] : state.chats) {
    if (flagField(chat, "archived") || textField(chat, "kind") == "channel" || mutedAt(chat, nowMs)) continue;
    // Each count is at most kLargestExactCount, so the sum cannot overflow before it is capped.
    total = std::min(total + chatUnreadCount(chat), kLargestExactCount);
  }
  return total;
}

}  // namespace velna::core
