// The links of spaces and group chats, and reading an invite the user pasted.
#pragma once

#include <string>
#include <string_view>

namespace velna::core {

// origin + "/spaces/join/" + code: space invites and guest links.
std::string spaceInviteLink(std::string_view origin, std::string_view code);
// origin + "/spaces/share/" + code: channel share links.
std::string channelShareLink(std::string_view origin, std::string_view code);
// origin + "/join/" + code: group-chat invites.
std::string groupInviteLink(std::string_view origin, std::string_view code);

// The code of a pasted invite: what follows "/spaces/join/" up to a query or
// fragment when the text holds it, else the whole text; either way only its
// letters, digits, "_" and "-" are kept.
std::string inviteCodeOf(std::string_view pasted);

}  // namespace velna::core
