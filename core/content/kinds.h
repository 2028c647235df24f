// The `kind` of a stored message on the wire, chosen by the sender from the
// content, and which kinds show as rows of a conversation.
#pragma once

#include <optional>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

enum class MessageKind { Message, Notice, Vote, Reaction, Edit, Delete, Import, System };

std::string_view kindName(MessageKind kind);
std::optional<MessageKind> parseKind(std::string_view name);

// The kind a sender gives this content. "delete" and "system" are made by
// the service, never by a sender.
MessageKind kindOf(const Content& content);

// Rows of a chat; the other kinds only change the message they relate to.
bool isShownAsRow(MessageKind kind);

}  // namespace velna::core
