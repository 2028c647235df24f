// Reading the service's chat and message records, which are untrusted:
// records without what the chats rely on are refused, fields of the wrong
// kind are dropped, so the rest of the chats reads them without checks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/chats/client_state.h"
#include "core/json/json_fields.h"
#include "core/web/address.h"

namespace velna::core {

// Nothing unless `record` is an object with a non-empty text `id`, a text
// `chat_id`, an integer `seq` of at least 1 and a text `kind`. Known fields
// of the wrong kind are dropped; others are kept as they are.
std::optional<Json> readStoredMessage(const Json& record);

// Nothing unless `record` is an object with a non-empty text `id`. Members
// without a user id and a `last_message` that is not a stored message are
// dropped, as are counters and flags of the wrong kind.
std::optional<Json> readChatRecord(const Json& record);

// The `online` flag and `last_seen` text of a presence record (either may
// be missing); nothing unless it is an object.
std::optional<Presence> readPresence(const Json& record);

// The user id of a chat member record.
std::string memberId(const Json& member);
// Whether the chat record lists the user among its members.
bool hasMember(const Json& chat, const std::string& userId);
// The user ids of the chat record's members.
std::set<std::string> memberIds(const Json& chat);

}  // namespace velna::core
