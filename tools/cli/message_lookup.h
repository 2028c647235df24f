// Finding messages by the seq velna-cli prints: opening a chat or a thread
// and loading older pages until what is wanted shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/chats/messenger_client.h"

namespace velna::cli {

// Opens the view (the chat's, or the thread of `rootId` when it is not
// empty), then loads older pages while `wanted` asks for more of it and each
// page brings something.
core::Task<void> openWithOlder(core::MessengerClient& messenger, const std::string& chatId, const std::string& rootId,
                               std::function<bool(const core::View&)> wanted);

const core::Json* rowWithSeq(const core::View& view, std::int64_t seq);

// The id of the chat's message with `seq`, loading older pages until it
// shows. Raises when the chat has no such message.
core::Task<std::string> messageIdAt(core::MessengerClient& messenger, const std::string& chatId, std::int64_t seq);

}  // namespace velna::cli
