/*
 * Turns the client's state into the JSON the page shows: the chat list rows, one chat's view and
 * one thread's view. For each of these there is also a check that tells whether two states would
 * give different values. The builders reach chat records, message views, previews, typing, stars
 * and hasOlder through lookup, which yields a pointer or null. Chats of a kind outside kKinds are
 * left out. Message rows pass through displayMessage, which strips media storage fields before
 * anything reaches the page. The differs checks compare the parts of state their values read,
 * using pointer identity for shared views.
 */
#include "core/surface/chats_slices.h"

#include <array>
#include <algorithm>
#include <optional>

#include "core/chats/records.h"
#include "core/chats/system_text.h"
#include "core/chats/unread_counts.h"
#include "core/chats/view_merge.h"
#include "core/json/json_fields.h"
#include "core/spaces/space_rights.h"
#include "core/surface/message_text.h"

namespace velna::core {

namespace {

constexpr std::array<std::string_view, 5> kKinds = {"direct", "group", "channel", "assistant", "self"};

template <class Map>
const typename Map::mapped_type* lookup(const Map& map, const std::string& key) {
  const auto it = map.find(key);
  return it != map.end() ? &it->second : nullptr;
}

Json textOrNull(const Json& record, const char* field) {
  // An empty or missing field becomes null, so the page sees one form for both.
  const std::string text = textField(record, field);
  return text.empty() ? Json(nullptr) : Json(text);
}

// The user record of a direct chat's other person: the first member who is
// not the viewer, else the first member. Other kinds have no other person.
Json otherPerson(const Json& chat, const std::string& myId) {
  if (textField(chat, "kind") != "direct") return nullptr;
  const Json& list = listField(chat, "members");
  for (const Json& member : list) {
    if (memberId(member) != myId) return member.at("user");
  }
  // The first member stands in only when every member is the viewer; an empty list gives null.
  return list.empty() ? Json(nullptr) : list.front().at("user");
}

std::string chatTitle(const Json& chat, const Json& other) {
  const std::string kind = textField(chat, "kind");
  const std::string title = textField(chat, "title");
  // Groups show their title or kUnnamedGroup, and self and assistant chats show fixed titles.
  // Every other kind tries the other person's display name, then the title, then kSomeone.
  if (kind == "group") return title.empty() ? std::string(kUnnamedGroup) : title;
  if (kind == "self") return std::string(kSelfTitle);
  if (kind == "assistant") return std::string(kAssistantTitle);
  if (const std::string name = textField(other, "display_name"); !name.empty()) return name;
  return title.empty() ? std::string(kSomeone) : title;
}

}  // namespace

std::string chatDisplayTitle(const Json& chat, const std::string& myId) {
  return chatTitle(chat, otherPerson(chat, myId));
}

namespace {

Json chatPhoto(const Json& chat, const Json& other, const Json& me) {
  const std::string kind = textField(chat, "kind");
  // Self chats show the user's own avatar. Otherwise the other person's avatar wins, groups and
  // channels fall back to the chat's avatar, and every other case gets null.
  if (kind == "self") return textOrNull(me, "avatar_url");
  if (const std::string photo = textField(other, "avatar_url"); !photo.empty()) return photo;
  if (kind == "group" || kind == "channel") return textOrNull(chat, "avatar_url");
  return nullptr;
}

Json chatRow(const ClientState& state, const std::string& id, const Json& chat, std::string_view nowIso) {
  const std::string myId = textField(state.me, "id");
  const Json other = otherPerson(chat, myId);
  const std::string kind = textField(chat, "kind");
  const bool hasLast = chat.contains("last_message") && chat["last_message"].is_object();
  // A kept preview is used as it is, and placeholders fill in only when none is kept:
  // kAssistantEmpty for assistant chats, and kNoMessagesYet for others with no last_message. A
  // chat with a last_message but no kept preview shows an empty preview.
  const std::string* kept = lookup(state.previews, id);
  std::string preview = kept ? *kept : std::string();
  if (preview.empty() && kind == "assistant") preview = kAssistantEmpty;
  if (preview.empty() && !hasLast) preview = kNoMessagesYet;
  // unread is clamped at 0, so a stored -3 shows as 0. muted depends on nowIso through chatMuted.
  return Json{{"id", id},
              {"kind", kind},
              {"title", chatTitle(chat, other)},
              {"avatarUrl", chatPhoto(chat, other, state.me)},
              {"preview", preview},
              {"lastMessageAt", textOrNull(chat, "last_message_at")},
              {"unread", std::max<std::int64_t>(0, countField(chat, "unread"))},
              {"mentioned", flagField(chat, "mentioned")},
              {"pinned", flagField(chat, "pinned")},
              {"muted", chatMuted(chat, nowIso)}};
}

constexpr std::array<std::string_view, 4> kRoles = {"owner", "admin", "member", "guest"};

// The role as the page knows it; none for a word from a newer service.
std::optional<std::string> knownRole(const Json& record) {
  const std::string role = textField(record, "role");
  // Any string outside kRoles, the empty one included, gives none, and callers then leave the role
  // out.
  if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end()) return std::nullopt;
  return role;
}

Json chatMember(const Json& member) {
  const Json& user = member.at("user");
  const std::string name = textField(user, "display_name");
  // guest is true only for the exact role "guest", and role is added only when knownRole accepts
  // it.
  Json shown{{"id", memberId(member)},
             {"name", name.empty() ? std::string(kSomeone) : name},
             {"avatarUrl", textOrNull(user, "avatar_url")},
             {"guest", textField(member, "role") == "guest"}};
  if (auto role = knownRole(member)) shown["role"] = *role;
  return shown;
}

Json chatInfo(const Json& chat, const std::string& myId) {
  Json list = Json::array();
  for (const Json& member : listField(chat, "members")) list.push_back(chatMember(member));
  const std::int64_t disappear = countField(chat, "disappear_after");
  Json info{{"id", textField(chat, "id")},
            {"kind", textField(chat, "kind")},
            {"title", chatDisplayTitle(chat, myId)},
            {"members", std::move(list)},
            {"disappearAfter", disappear > 0 ? Json(disappear) : Json(nullptr)}};
  // The user's own role, from their member entry, else the chat's `role`.
  std::optional<std::string> mine;
  // The loop does not stop at a match, so if the user appears more than once the last entry
  // decides. An entry with an unknown role yields none, and the chat's own role is then tried.
  for (const Json& member : listField(chat, "members")) {
    if (memberId(member) == myId) mine = knownRole(member);
  }
  if (!mine) mine = knownRole(chat);
  // myRole is left out when neither source gives a known role; canPost below then gets an empty
  // role.
  if (mine) info["myRole"] = *mine;
  // Whether the user may add people; absent, the page offers it to admins.
  if (const auto canAdd = chat.find("can_add"); canAdd != chat.end() && canAdd->is_boolean()) info["canAdd"] = *canAdd;
  // Where only admins post, members react and reply in threads instead.
  info["canPost"] = mayPost(textField(chat, "kind"), flagField(chat, "only_admins_post") || flagField(chat, "announcement"),
                            mine.value_or(""));
  return info;
}

MemberNames namesOf(const Json& info) {
  MemberNames names;
  // Names come from the shown members, so a nameless member maps to kSomeone here as well.
  for (const Json& member : info["members"]) names.emplace(member["id"].get<std::string>(), member["name"].get<std::string>());
  return names;
}

// A field the messenger may leave out, or set to null.
Json field(const Json& row, const char* name, Json fallback = nullptr) {
  const auto it = row.find(name);
  // Null counts as missing, so a null reactions field becomes the empty object passed as the
  // fallback.
  return it != row.end() && !it->is_null() ? *it : fallback;
}

// A media descriptor as the page may see it: without the storage fields,
// the file key and IV above all, which never leave the core (the page opens
// media by message id).
void withoutKeys(Json& media) {
  if (!media.is_object()) return;
  // erase on a missing key does nothing, so descriptors without these fields pass through
  // unchanged.
  for (const char* storage : {"key", "file_key", "iv", "sha256", "chunk_size"}) media.erase(storage);
}

Json pageContent(Json content) {
  // content is taken by value, so erasing changes only this copy, not the row in state. Each
  // object in a messages array also has its media stripped.
  if (!content.is_object()) return content;
  if (const auto media = content.find("media"); media != content.end()) withoutKeys(*media);
  if (const auto messages = content.find("messages"); messages != content.end() && messages->is_array()) {
    for (Json& message : *messages) {
      if (message.is_object() && message.contains("media")) withoutKeys(message["media"]);
    }
  }
  return content;
}

Json displayMessage(const Json& row, const Json& chat, const std::string& myId, const ShownText& shown) {
  // Rows of any kind but "system" show as "message". Only system rows get a systemText from
  // systemDescription, and an empty one becomes null.
  const bool system = textField(row, "kind") == "system";
  const std::string systemText = system ? systemDescription(field(row, "system"), chat, myId) : std::string();
  // progress is passed only when it is a number, and upload as whatever the row holds. blocks and
  // plain come from the ShownText the caller built.
  return Json{{"id", textField(row, "id")},
              {"clientId", textOrNull(row, "clientId")},
              {"chatId", textField(row, "chatId")},
              {"senderId", textOrNull(row, "senderId")},
              {"createdAt", textField(row, "createdAt")},
              {"seq", countField(row, "seq")},
              {"kind", system ? "system" : "message"},
              {"content", pageContent(field(row, "content"))},
              {"problem", textOrNull(row, "problem")},
              {"unverified", flagField(row, "unverified")},
              {"systemText", systemText.empty() ? Json(nullptr) : Json(systemText)},
              {"edited", textOrNull(row, "edited")},
              {"editedFormat", textOrNull(row, "editedFormat")},
              {"reactions", field(row, "reactions", Json::object())},
              {"deleted", flagField(row, "deleted")},
              {"status", textOrNull(row, "status")},
              {"expiresAt", textOrNull(row, "expiresAt")},
              {"threadRoot", textOrNull(row, "threadRoot")},
              {"replyCount", countField(row, "replyCount")},
              {"lastReplyAt", textOrNull(row, "lastReplyAt")},
              {"progress", field(row, "progress").is_number() ? row["progress"] : Json(nullptr)},
              {"upload", field(row, "upload")},
              {"blocks", shown.blocks},
              {"plain", shown.plain}};
}

const Json* chatIn(const ClientState& state, const std::string& id) {
  const ChatRecord* chat = lookup(state.chats, id);
  return chat ? &chat->json() : nullptr;
}

// Kinds outside the page's list come from a newer service; such a chat is
// left out rather than shown wrongly.
bool knownKind(const Json& chat) {
  return std::find(kKinds.begin(), kKinds.end(), textField(chat, "kind")) != kKinds.end();
}

}  // namespace

Json chatListRows(const ClientState& state, std::string_view nowIso) {
  Json rows = Json::array();
  for (const std::string& id : state.chatOrder) {
    const Json* chat = chatIn(state, id);
    // Rows follow chatOrder. Ids with no record, unknown kinds and channels are skipped, so
    // channels never appear in this list.
    if (!chat || !knownKind(*chat) || textField(*chat, "kind") == "channel") continue;
    rows.push_back(chatRow(state, id, *chat, nowIso));
  }
  return rows;
}

Json chatViewValue(const ClientState& state, const std::string& chatId, DialectCache& bodies) {
  const Json* chat = chatIn(state, chatId);
  const SharedView* view = lookup(state.messages, chatId);
  // The result is null, not an empty view, when the chat is missing or of an unknown kind, or its
  // message view is absent or an empty pointer.
  if (!chat || !view || !*view || !knownKind(*chat)) return nullptr;
  const std::string myId = textField(state.me, "id");
  Json info = chatInfo(*chat, myId);
  const MemberNames names = namesOf(info);
  Json messages = Json::array();
  for (const Json& row : **view) messages.push_back(displayMessage(row, *chat, myId, shownText(row, names, bodies)));
  // Pending upload rows come after all rows of the loaded view.
  if (const SharedView* uploads = lookup(state.uploads, chatId)) {
    for (const Json& row : **uploads) messages.push_back(displayMessage(row, *chat, myId, shownText(row, names, bodies)));
  }
  Json typing = Json::array();
  if (const auto* who = lookup(state.typing, chatId)) {
    for (const std::string& user : *who) {
      // The user's own typing is never shown back to them.
      if (user != myId) typing.push_back(user);
    }
  }
  Json stars = Json::array();
  if (state.stars.is_object() && state.stars.contains(chatId)) {
    for (const Json& id : state.stars[chatId]) {
      // Only string ids are passed on; other entries are dropped.
      if (id.is_string()) stars.push_back(id);
    }
  }
  // A chat without an entry shows no older messages to load.
  const bool* older = lookup(state.hasOlder, chatId);
  return Json{{"chat", std::move(info)},
              {"messages", std::move(messages)},
              {"hasOlder", older && *older},
              {"typing", std::move(typing)},
              {"stars", std::move(stars)}};
}

bool chatListDiffers(const ClientState& before, const ClientState& after) {
  // These are the four state parts chatListRows reads, so a change only to typing, stars or
  // message views leaves the list unchanged.
  return before.chatOrder != after.chatOrder || before.chats != after.chats || before.previews != after.previews ||
         before.me != after.me;
}

bool chatViewDiffers(const ClientState& before, const ClientState& after, const std::string& chatId) {
  const auto same = [&](const auto& a, const auto& b) {
    const auto* x = lookup(a, chatId);
    const auto* y = lookup(b, chatId);
    // Both absent counts as the same, since both pointers are null; one absent and one present
    // counts as different.
    return x == y || (x && y && *x == *y);
  };
  // Stars are compared by value, with null standing for no entry.
  const auto starsOf = [&](const ClientState& state) {
    return state.stars.is_object() && state.stars.contains(chatId) ? state.stars[chatId] : Json(nullptr);
  };
  // Views are shared between snapshots until they change, so the pointer says it.
  return !same(before.messages, after.messages) || !same(before.uploads, after.uploads) ||
         !same(before.chats, after.chats) ||
         !same(before.hasOlder, after.hasOlder) || !same(before.typing, after.typing) ||
         starsOf(before) != starsOf(after) || textField(before.me, "id") != textField(after.me, "id");
}

// The key of the loaded thread view of a root; empty when none is loaded.
std::string threadKeyOf(const ClientState& state, const std::string& rootId) {
  const std::string suffix = "#" + rootId;
  for (const auto& [key, view] : state.messages) {
    // The size test stops a key that is only the suffix from matching: for root m9, key c1#m9
    // matches but #m9 does not. The first match in the map's order is returned.
    if (key.ends_with(suffix) && key.size() > suffix.size()) return key;
  }
  return {};
}

Json threadViewValue(const ClientState& state, const std::string& rootId, DialectCache& bodies) {
  const std::string key = threadKeyOf(state, rootId);
  if (key.empty()) return nullptr;
  // The chat's record and info come from the chat id that chatOfView takes from the thread key.
  const std::string chatId(chatOfView(key));
  const Json* chat = chatIn(state, chatId);
  const SharedView* view = lookup(state.messages, key);
  if (!chat || !view || !*view || !knownKind(*chat)) return nullptr;
  const std::string myId = textField(state.me, "id");
  Json info = chatInfo(*chat, myId);
  const MemberNames names = namesOf(info);
  Json root = nullptr;
  // The root row is looked up in the chat's main view. When that view is not loaded or lacks the
  // row, root stays null and the thread still shows.
  if (const SharedView* main = lookup(state.messages, chatId); main && *main) {
    if (const Json* row = findRow(**main, rootId)) root = displayMessage(*row, *chat, myId, shownText(*row, names, bodies));
  }
  Json messages = Json::array();
  for (const Json& row : **view) messages.push_back(displayMessage(row, *chat, myId, shownText(row, names, bodies)));
  // For a thread, hasOlder is keyed by the thread key, not the chat id.
  const bool* older = lookup(state.hasOlder, key);
  return Json{{"chat", std::move(info)}, {"root", std::move(root)}, {"messages", std::move(messages)},
              {"hasOlder", older && *older}};
}

bool threadViewDiffers(const ClientState& before, const ClientState& after, const std::string& rootId) {
  std::string key = threadKeyOf(after, rootId);
  // When the thread view is gone after the change, its earlier key is used, so its removal still
  // counts as a difference; with no key on either side nothing differs.
  if (key.empty()) key = threadKeyOf(before, rootId);
  if (key.empty()) return false;
  const std::string chatId(chatOfView(key));
  const auto same = [](const auto& a, const auto& b, const std::string& at) {
    const auto* x = lookup(a, at);
    const auto* y = lookup(b, at);
    return x == y || (x && y && *x == *y);
  };
  // The chat's own view holds the root; views are shared until they change.
  return !same(before.messages, after.messages, key) || !same(before.messages, after.messages, chatId) ||
         !same(before.chats, after.chats, chatId) || !same(before.hasOlder, after.hasOlder, key) ||
         textField(before.me, "id") != textField(after.me, "id");
}

}  // namespace velna::core
