// The order of the chat list and what a chat's clearing hides.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/chats/client_state.h"

namespace velna::core {

// Pinned chats first, then by `last_message_at` descending (compared as
// text); ties keep id order so the list does not jump.
std::vector<std::string> chatOrder(const std::map<std::string, Json>& chats);

// The view without confirmed rows whose `seq` is at most `clearedSeq`.
View pruneCleared(const View& view, std::int64_t clearedSeq);

}  // namespace velna::core
