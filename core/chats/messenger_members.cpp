// Chats and their members in MessengerClient: starting direct chats and
// groups, finding people, adding and removing members, leaving, invite
// links. Whoever leaves a group takes the chat's outbound key with them: it
// is replaced, so nothing sent afterwards reaches their devices.
#include <algorithm>

#include "core/chats/answers.h"
#include "core/chats/messenger_client.h"
#include "core/chats/records.h"

namespace velna::core {
namespace {

// "A", "A and B", "A, B and C".
std::string joinNames(const std::vector<std::string>& names) {
  // Joins with ", " and puts " and " before the last name: {"A","B","C"} gives "A, B and C", one
  // name stands alone, and an empty list gives an empty string.
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return joined;
}

// Whether the record lists every member it counts.
bool completeMembers(const Json& chat) {
  // memberIds yields a set, so repeated ids count once; a record with 3 distinct members and
  // member_count 5 is partial, and one without "members" is never complete.
  return chat.is_object() && chat.contains("members") &&
         memberIds(chat).size() >= static_cast<std::size_t>(countField(chat, "member_count"));
}

}  // namespace

std::string skippedNotice(const std::vector<std::string>& names) {
  // The empty string tells the caller there is nothing to show.
  if (names.empty()) return {};
  return joinNames(names) + " could not be added because of their privacy settings. Send them an invite link instead.";
}

// Takes the first non-empty display name among cached chat members, then among people found by
// email, and falls back to "Someone".
std::string MessengerClient::personName(const std::string& userId) const {
  for (const auto& [id, record] : state_->chats) {
    const Json& chat = record;
    if (!chat.contains("members")) continue;
    for (const Json& member : chat["members"]) {
      if (memberId(member) != userId) continue;
      std::string name = textField(member["user"], "display_name");
      if (!name.empty()) return name;
    }
  }
  const auto found = foundPeople_.find(userId);
  if (found != foundPeople_.end()) {
    std::string name = textField(found->second, "display_name");
    if (!name.empty()) return name;
  }
  return "Someone";
}

std::string MessengerClient::showCreated(const Answer& answer) {
  auto chat = recordIn(answer, "chat", readChatRecord);
  if (!chat) throw UnreadableResponse();
  // The id is read before the record is moved into the detached task.
  const std::string id = textField(*chat, "id");
  // The chat is stored before the id is returned, so the caller can open it at once; key
  // preparation runs detached and does not delay that.
  putChat(*chat);
  // The members' devices get the key now, before the first message.
  runDetached([chat = std::move(*chat)](std::shared_ptr<MessengerClient> self) { return self->deps_.crypto->prepare(chat); });
  return id;
}

Task<std::string> MessengerClient::createDirect(std::string userId) {
  const Arg user = Json(userId);
  const Answer answer = co_await deps_.api->createDirect(user);
  co_return showCreated(answer);
}

Task<std::string> MessengerClient::createGroup(std::string title, std::vector<std::string> userIds) {
  const Arg titleArg = Json(title);
  const Arg members = Json(userIds);
  const Answer answer = co_await deps_.api->createGroup(titleArg, members);
  co_return showCreated(answer);
}

Task<std::vector<Json>> MessengerClient::findPeople(std::string email) {
  const Arg query = Json(email);
  const Answer answer = co_await deps_.api->findByEmail(query);
  std::vector<Json> people;
  // The service may answer with a bare array or with an object holding a "users" array; any other
  // shape gives an empty result.
  const Json* list = answer && answer->is_array() ? &*answer
                     : answer && answer->is_object() && answer->contains("users") && (*answer)["users"].is_array()
                         ? &(*answer)["users"]
                         : nullptr;
  if (!list) co_return people;
  for (const Json& user : *list) {
    const std::string id = textField(user, "id");
    // Entries without an id, and the user themself, are left out.
    if (id.empty() || id == myId()) continue;
    // Cached so personName can name people who share no chat with the user yet.
    foundPeople_[id] = user;
    people.push_back(user);
  }
  co_return people;
}

Task<AddedMembers> MessengerClient::addMembers(std::string chatId, std::vector<std::string> userIds) {
  const Arg users = Json(userIds);
  const Answer answer = co_await deps_.api->addMembers(chatId, users);
  AddedMembers added;
  // For example, asking for {u1,u2} when the answer skips ["u2","u9",5] leaves only u2.
  if (answer && answer->is_object() && answer->contains("skipped") && (*answer)["skipped"].is_array()) {
    for (const Json& id : (*answer)["skipped"]) {
      // Only people asked for: the answer names no one else.
      if (id.is_string() && std::find(userIds.begin(), userIds.end(), id.get<std::string>()) != userIds.end()) {
        added.skipped.push_back(id.get<std::string>());
      }
    }
  }
  std::vector<std::string> names;
  // Names come from the caches before the refresh below.
  for (const std::string& id : added.skipped) names.push_back(personName(id));
  added.notice = skippedNotice(names);
  // The refetch makes the member list match what the service actually added.
  co_await refreshChat(chatId);
  co_return added;
}

Task<void> MessengerClient::removeMember(std::string chatId, std::string userId) {
  co_await deps_.api->removeMember(chatId, userId);
  // Sends from now on see the member gone before the refetch answers.
  Json chat = chatOf(chatId);
  if (chat.is_object() && chat.contains("members")) {
    Json kept = Json::array();
    for (const Json& member : chat["members"]) {
      if (memberId(member) != userId) kept.push_back(member);
    }
    // The count drops only when a row was really removed and stays at least zero: 3 listed, count
    // 5, one removed gives count 4.
    if (kept.size() < chat["members"].size() && countField(chat, "member_count") > 0) {
      chat["member_count"] = countField(chat, "member_count") - 1;
    }
    chat["members"] = std::move(kept);
    putChat(std::move(chat));
  }
  // The key is replaced after the local list has lost the member and before the refetch, so the
  // next key is not given to them.
  co_await deps_.crypto->rotate(chatId);
  co_await refreshChat(std::move(chatId));
}

Task<void> MessengerClient::leaveChat(std::string chatId) {
  // The service removal comes first; the key is then replaced and the chat dropped locally.
  co_await deps_.api->removeMember(chatId, myId());
  co_await deps_.crypto->rotate(chatId);
  dropChat(chatId);
}

Task<void> MessengerClient::refreshMembers(std::string chatId) {
  const Json before = chatOf(chatId);
  co_await refreshChat(chatId);
  const Json after = chatOf(chatId);
  // A partial list says nothing about who left.
  if (!completeMembers(before) || !completeMembers(after)) co_return;
  const std::set<std::string> now = memberIds(after);
  const std::set<std::string> was = memberIds(before);
  if (std::any_of(was.begin(), was.end(), [&](const std::string& id) { return !now.contains(id); })) {
    co_await deps_.crypto->rotate(std::move(chatId));
  }
}

Task<std::string> MessengerClient::createInvite(std::string chatId) {
  const Answer answer = co_await deps_.api->createInvite(chatId);
  const std::string code = answer ? textField(*answer, "code") : std::string();
  // A missing answer and an empty code both count as unreadable.
  if (code.empty()) throw UnreadableResponse();
  co_return code;
}

Task<Json> MessengerClient::previewInvite(std::string code) {
  const Answer answer = co_await deps_.api->previewInvite(code);
  if (!answer || !answer->is_object() || textField(*answer, "chat_id").empty()) {
    throw UnreadableResponse();
  }
  const std::string chatId = textField(*answer, "chat_id");
  // "known" tells whether the chat is already held locally.
  Json preview = {{"chatId", chatId},
                  {"title", textField(*answer, "title")},
                  {"memberCount", countField(*answer, "member_count")},
                  {"about", textField(*answer, "about")},
                  {"known", state_->chats.contains(chatId)}};
  co_return preview;
}

Task<std::string> MessengerClient::joinInvite(std::string code) {
  const Answer answer = co_await deps_.api->joinInvite(code);
  auto chat = recordIn(answer, "chat", readChatRecord);
  if (!chat) throw UnreadableResponse();
  const std::string id = textField(*chat, "id");
  // If the refetch does not store the chat, the record from the join answer is stored instead.
  co_await refreshChat(id);
  if (!state_->chats.contains(id)) putChat(std::move(*chat));
  co_return id;
}

}  // namespace velna::core
