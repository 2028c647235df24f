// The chat list's one-line preview of a chat's last message, made from its
// display row: the latest edit of a text is what it reads, and an album
// member stands for its whole album.
#pragma once

#include <string>

#include "core/chats/client_state.h"

namespace velna::core {

struct RowPreview {
  std::string text;
  std::string type;  // the content type it was made from; empty without content
};

// `row`: the display row of the chat's last message. `view`: the chat's
// loaded conversation, where the row's album siblings are found (null when
// not loaded). `chat`: the chat record, for the names mentions read as.
RowPreview rowPreview(const Json& row, const View* view, const Json& chat, const std::string& myId);

}  // namespace velna::core
