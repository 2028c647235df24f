// How velna-cli prints conversations: one line per message, every field made
// safe for a terminal.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velna::cli {

// `text` with line breaks, tabs and other control characters written as
// escapes, so a message cannot break the line format or steer the terminal.
std::string printable(std::string_view text);

// The one-line text of a display message: its latest edit, else what a
// chat preview would say.
std::string rowText(const nlohmann::json& row);

// The member's display name in `chat`, else the user id.
std::string senderName(const nlohmann::json& chat, const std::string& userId);

// Each reaction key with how many gave it, e.g. "👍 2 ❤ 1"; empty without.
std::string reactionsText(const nlohmann::json& row);

// "seq<TAB>sender<TAB>text", then "<TAB>reactions" when there are any; seq 0
// (not yet confirmed) reads as the status.
std::string messageLine(const nlohmann::json& chat, const nlohmann::json& row);

// "id<TAB>kind<TAB>title<TAB>unread".
std::string chatLine(const nlohmann::json& chat, const std::string& myId);

}  // namespace velna::cli
