/*
 * Turns a system message record into the one line shown for it. systemDescription resolves the
 * actor and target through personName, which searches the chat's members. It then picks the
 * sentence by event, wording created, renamed and photo differently for channels. Unknown events
 * and non-object records give an empty string.
 */
#include "core/chats/system_text.h"

#include "core/chats/records.h"

namespace velna::core {
namespace {

// The current user becomes You. A member's display name yields its first word, split on space, tab
// or newline, so Ada Lovelace gives Ada. A blank name ends the search and, like an empty or
// unknown id, gives Someone.
std::string personName(const std::string& userId, const Json& chat, std::string_view myId) {
  if (!userId.empty() && userId == myId) return "You";
  if (chat.is_object() && chat.contains("members") && chat["members"].is_array()) {
    for (const Json& member : chat["members"]) {
      if (userId.empty() || memberId(member) != userId) continue;
      const std::string name = textField(member["user"], "display_name");
      const auto start = name.find_first_not_of(" \t\n");
      if (start == std::string::npos) break;
      const auto end = name.find_first_of(" \t\n", start);
      return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
  }
  return "Someone";
}

// `seconds` and `allowed` may come as text or number.
std::string looseText(const Json& system, const char* field) {
  if (!system.contains(field)) return {};
  const Json& value = system[field];
  if (value.is_string()) return value.get<std::string>();
  // Integers become decimal text, so 0 and "0" compare alike. Any other type reads as empty.
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

}  // namespace

std::string systemDescription(const Json& system, const Json& chat, std::string_view myId) {
  if (!system.is_object()) return {};
  const std::string event = textField(system, "event");
  const std::string actor = personName(textField(system, "actor"), chat, myId);
  const std::string target = personName(textField(system, "target"), chat, myId);
  const bool channel = textField(chat, "kind") == "channel";
  const std::string title = textField(system, "title");
  const std::string space = textField(system, "space");
  if (event == "created") return channel ? actor + " created #" + title : actor + " created the group";
  if (event == "renamed") {
    return channel ? actor + " renamed the channel to #" + title : actor + " renamed the group to " + title;
  }
  if (event == "channel_joined") return actor + " joined";
  if (event == "member_added") return actor + " added " + target;
  if (event == "member_removed") return actor + " removed " + target;
  if (event == "member_left") return actor + " left";
  if (event == "member_joined") return actor + " joined with an invite link";
  if (event == "role_changed") {
    return textField(system, "role") == "admin" ? target + " is now an admin" : target + " is no longer an admin";
  }
  if (event == "assistant") {
    // Any allowed value except off, including a missing one, reads as allowed.
    return looseText(system, "allowed") == "off" ? actor + " turned off Ostrune for this chat"
                                                 : actor + " allowed Ostrune in this chat";
  }
  if (event == "pinned") return actor + " pinned a message";
  if (event == "shared") return actor + " added this channel to " + space;
  if (event == "unshared") return "This channel is no longer shared with " + space;
  if (event == "photo") return channel ? actor + " changed the channel photo" : actor + " changed the group photo";
  if (event == "backup_recovery") return "Velna support started a recovery of your message history";
  // Only a seconds value of exactly 0 turns the setting off. Any other value, including a missing
  // one, reads as on.
  if (event == "disappearing") {
    return looseText(system, "seconds") == "0" ? actor + " turned off disappearing messages"
                                                : actor + " turned on disappearing messages";
  }
  return {};
}

}  // namespace velna::core
