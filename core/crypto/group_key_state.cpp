/*
 * Converts the stored group-key records between JSON and their structs, and decides when a chat's
 * outbound session must be replaced. Each reader checks the value's shape first and returns
 * nothing for a non-object or a record without a text pickle. It then fills each field through the
 * field helpers, so a mistyped field takes its default. Each writer emits the same field names its
 * reader looks up, so a record written here reads back equal.
 */
#include "core/crypto/group_key_state.h"

#include "core/json/json_fields.h"

namespace velna::core {
namespace {

// Keeps only the string items of an array field. A missing field, a non-array or non-string items
// add nothing, and repeated texts collapse in the set.
std::set<std::string> textSet(const Json& record, const char* field) {
  std::set<std::string> texts;
  const auto it = record.find(field);
  if (it == record.end() || !it->is_array()) return texts;
  for (const Json& item : *it) {
    if (item.is_string()) texts.insert(item.get<std::string>());
  }
  return texts;
}

// Copies a field whatever its kind, or gives null when it is missing; callers test the kind
// themselves.
Json valueField(const Json& record, const char* field) {
  const auto it = record.find(field);
  return it == record.end() ? Json() : *it;
}

}  // namespace

std::string outboundKey(const std::string& chatId) { return "out:" + chatId; }

std::optional<OutboundState> readOutbound(const Json& value) {
  if (!value.is_object() || textField(value, "pickle").empty()) return std::nullopt;
  OutboundState state;
  state.pickle = textField(value, "pickle");
  state.createdAt = countField(value, "createdAt");
  state.count = countField(value, "count");
  state.sharedWith = textSet(value, "sharedWith");
  state.members = textSet(value, "members");
  state.deviceId = textField(value, "deviceId");
  // A sharedAt that is not an object is ignored, leaving the default empty object.
  const Json sharedAt = valueField(value, "sharedAt");
  if (sharedAt.is_object()) state.sharedAt = sharedAt;
  return state;
}

Json outboundJson(const OutboundState& state) {
  return {{"pickle", state.pickle},         {"createdAt", state.createdAt}, {"count", state.count},
          {"sharedWith", state.sharedWith}, {"members", state.members},     {"deviceId", state.deviceId},
          {"sharedAt", state.sharedAt}};
}

// Checks run in a fixed order and the first match wins: no state, then any stored member absent
// from `members`, then the creating device, then the message count, then age. Members who joined
// are not checked, so only a departure forces a new session. Age must exceed the limit: a session
// created at day 10 and checked at exactly day 17 gives no reason.
std::optional<std::string> replacementReason(const std::optional<OutboundState>& state,
                                             const std::set<std::string>& members, const std::string& deviceId,
                                             const std::string& creatorDevice, std::int64_t now) {
  if (!state) return "none";
  for (const std::string& member : state->members) {
    if (!members.contains(member)) return "member gone";
  }
  const std::string& madeBy = state->deviceId.empty() ? creatorDevice : state->deviceId;
  if (madeBy != deviceId) return "other device";
  if (state->count >= kSessionMaxMessages) return "used up";
  if (now - state->createdAt > kSessionMaxAgeMs) return "too old";
  return std::nullopt;
}

std::string inboundKey(const std::string& chatId, const std::string& sessionId) {
  return "in:" + chatId + ":" + sessionId;
}

std::optional<InboundEntry> readInbound(const Json& value) {
  if (!value.is_object() || textField(value, "pickle").empty()) return std::nullopt;
  return InboundEntry{textField(value, "pickle"),
                      countField(value, "at"),
                      textField(value, "senderKey"),
                      textField(value, "senderUserId"),
                      textField(value, "senderDeviceId"),
                      flagField(value, "unverified"),
                      flagField(value, "forwarded"),
                      valueField(value, "sharedAt"),
                      valueField(value, "backedUp")};
}

Json inboundJson(const InboundEntry& entry) {
  Json value = {{"pickle", entry.pickle},
                {"at", entry.at},
                {"senderKey", entry.senderKey},
                {"senderUserId", entry.senderUserId},
                {"senderDeviceId", entry.senderDeviceId},
                {"unverified", entry.unverified},
                {"forwarded", entry.forwarded}};
  // Null fields are left out, and readInbound reads a missing one back as null, so both forms load
  // alike.
  if (!entry.sharedAt.is_null()) value["sharedAt"] = entry.sharedAt;
  if (!entry.backedUp.is_null()) value["backedUp"] = entry.backedUp;
  return value;
}

std::vector<WantedKey> readWanted(const Json& value) {
  std::vector<WantedKey> wanted;
  if (!value.is_array()) return wanted;
  for (const Json& item : value) {
    WantedKey key{textField(item, "chat_id"),     textField(item, "session_id"),    textField(item, "sender_key"),
                  textField(item, "sender_user"), textField(item, "sender_device"), 0,
                  false};
    // Entries without a session id are dropped; a non-object item reads every text as empty and is
    // dropped here too.
    if (key.sessionId.empty()) continue;
    key.asked = item.is_object() ? countField(item, "asked") : 0;
    key.lost = item.is_object() && flagField(item, "lost");
    wanted.push_back(std::move(key));
  }
  return wanted;
}

Json wantedJson(const std::vector<WantedKey>& wanted) {
  Json list = Json::array();
  for (const WantedKey& key : wanted) {
    list.push_back({{"chat_id", key.chatId},
                    {"session_id", key.sessionId},
                    {"sender_key", key.senderKey},
                    {"sender_user", key.senderUser},
                    {"sender_device", key.senderDevice},
                    {"asked", key.asked},
                    {"lost", key.lost}});
  }
  return list;
}

}  // namespace velna::core
