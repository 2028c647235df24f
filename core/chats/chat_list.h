// The order of the chat list, what a chat's clearing hides and how a new
// message moves a chat's row on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/chats/client_state.h"

namespace velna::core {

// Pinned chats first, then by `last_message_at` descending (compared as
// text); ties keep id order so the list does not jump.
std::vector<std::string> chatOrder(const std::map<std::string, ChatRecord>& chats);

// Whether the order of `after` can differ from that of `before`: a chat came
// or went, or a changed record differs in what the order reads.
bool orderMayDiffer(const std::map<std::string, ChatRecord>& before, const std::map<std::string, ChatRecord>& after);

// The view without confirmed rows whose `seq` is at most `clearedSeq`.
View pruneCleared(View view, std::int64_t clearedSeq);

// The chat row once `message` (a checked stored message) is its newest:
// `last_seq`, `last_message`, `last_message_at`, and one more unread unless
// `myId` sent it or it is deleted. Nothing when the message is not a
// conversation message beyond the row's `last_seq`, or is a thread reply.
std::optional<Json> rowWithNewest(const Json& chat, const Json& message, const std::string& myId);

}  // namespace velna::core
