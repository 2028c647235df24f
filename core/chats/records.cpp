/*
 * Turns untrusted records from the service into shapes that the rest of the chats reads without
 * checks. Small helpers erase listed fields that are present with the wrong JSON type and leave
 * absent fields alone. readStoredMessage and readChatRecord first refuse records that lack
 * required fields, then apply these helpers, and readChatRecord reuses readStoredMessage for a
 * chat's last_message. Member ids come from each member's nested user object.
 */
#include "core/chats/records.h"

#include <initializer_list>

namespace velna::core {
namespace {

// Only JSON integers count, so a value such as 2.5 is refused even where a count is expected.
bool isWholeNumber(const Json& value) { return value.is_number_integer(); }

// Removes `fields` that are present but not of the kind `accepts` wants.
template <class Check>
void dropUnless(Json& record, std::initializer_list<const char*> fields, Check accepts) {
  for (const char* field : fields) {
    const auto it = record.find(field);
    if (it != record.end() && !accepts(*it)) record.erase(it);
  }
}

void dropWrongTexts(Json& record, std::initializer_list<const char*> fields) {
  dropUnless(record, fields, [](const Json& v) { return v.is_string(); });
}

void dropWrongCounts(Json& record, std::initializer_list<const char*> fields) {
  // A count must be a whole number of at least zero: a reply_count of -1 or 2.5 is erased, while 0
  // is kept.
  dropUnless(record, fields, [](const Json& v) { return isWholeNumber(v) && v.get<std::int64_t>() >= 0; });
}

void dropWrongFlags(Json& record, std::initializer_list<const char*> fields) {
  dropUnless(record, fields, [](const Json& v) { return v.is_boolean(); });
}

}  // namespace

// A member that is not an object, lacks a user object, or whose user has no text id gives an empty
// string.
std::string memberId(const Json& member) {
  if (!member.is_object()) return {};
  const auto user = member.find("user");
  return user != member.end() ? textField(*user, "id") : std::string();
}

std::set<std::string> memberIds(const Json& chat) {
  std::set<std::string> ids;
  // A non-object chat compares against its own end(), so it yields an empty set rather than
  // searching.
  const auto members = chat.is_object() ? chat.find("members") : chat.end();
  if (members == chat.end() || !members->is_array()) return ids;
  for (const Json& member : *members) {
    // Members with an empty id are skipped, and duplicate ids collapse into one entry.
    if (std::string id = memberId(member); !id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

// Builds the whole id set on every call.
bool hasMember(const Json& chat, const std::string& userId) { return memberIds(chat).contains(userId); }

std::optional<Json> readStoredMessage(const Json& record) {
  if (!record.is_object() || textField(record, "id").empty()) return std::nullopt;
  // chat_id must be text but may be empty here; the views later drop messages whose chat_id
  // differs from the chat asked for.
  if (!record.contains("chat_id") || !record["chat_id"].is_string()) return std::nullopt;
  if (!record.contains("kind") || !record["kind"].is_string()) return std::nullopt;
  if (countField(record, "seq") < 1) return std::nullopt;
  Json message = record;
  dropWrongTexts(message, {"client_id", "sender_id", "sender_device_id", "relates_to", "created_at", "thread_root",
                           "last_reply_at", "expires_at"});
  dropWrongCounts(message, {"reply_count"});
  dropWrongFlags(message, {"deleted"});
  // system survives only as an object; any other type is erased.
  dropUnless(message, {"system"}, [](const Json& v) { return v.is_object(); });
  return message;
}

std::optional<Json> readChatRecord(const Json& record) {
  if (!record.is_object() || textField(record, "id").empty()) return std::nullopt;
  Json chat = record;
  dropWrongTexts(chat, {"kind", "title", "last_message_at"});
  dropWrongCounts(chat, {"member_count", "last_seq", "read_seq", "cleared_seq", "unread"});
  dropWrongFlags(chat, {"pinned", "archived", "mentioned", "marked_unread"});
  // A members field that is not an array becomes an empty array rather than being removed, and
  // members without a user id are dropped.
  if (chat.contains("members")) {
    Json members = Json::array();
    if (chat["members"].is_array()) {
      for (const Json& member : chat["members"]) {
        if (memberId(member).empty()) continue;
        Json kept = member;
        dropWrongCounts(kept, {"read_seq", "delivered_seq"});
        members.push_back(std::move(kept));
      }
    }
    chat["members"] = std::move(members);
  }
  // A last_message that fails readStoredMessage is removed entirely instead of being kept
  // half-valid.
  if (chat.contains("last_message")) {
    auto last = readStoredMessage(chat["last_message"]);
    if (last) {
      chat["last_message"] = std::move(*last);
    } else {
      chat.erase("last_message");
    }
  }
  return chat;
}

std::optional<Presence> readPresence(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  // Missing fields fall back to whatever defaults flagField and textField give.
  return Presence{.online = flagField(record, "online"), .lastSeen = textField(record, "last_seen")};
}

}  // namespace velna::core
