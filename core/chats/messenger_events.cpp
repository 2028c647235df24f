// What MessengerClient does with the realtime connection's steps and
// events. Payloads are untrusted: every field is checked before use.
#include <algorithm>

#include "core/chats/messenger_client.h"
#include "core/chats/records.h"

namespace velna::core {

// Builds the table of callbacks the realtime connection calls. Each hook holds only a weak
// pointer, so a hook that outlives the client, or fires after stopped_ is set, does nothing.
RealtimeHooks MessengerClient::realtimeHooks() {
  const std::weak_ptr<MessengerClient> weak = weak_from_this();
  // Each hook reaches the client only while it exists.
  const auto with = [weak](auto body) {
    // The wrapped hook passes its own arguments through to body, after the client as a reference;
    // it returns void and drops any result of body.
    return [weak, body](auto&&... args) {
      if (auto self = weak.lock(); self && !self->stopped_) body(*self, args...);
    };
  };
  RealtimeHooks hooks;
  hooks.connectionChanged = with([](MessengerClient& self, ConnectionState state) {
    self.update([&](ClientState& next) { next.connection = connectionText(state); });
  });
  hooks.flushOutbox = with([](MessengerClient& self) { self.networkOnline(); });
  // This hook and the next return Task<void>, so they are written out rather than built with
  // `with`; when the client is gone they finish at once without work.
  hooks.showChatList = [weak](const Json& chats) -> Task<void> {
    if (auto self = weak.lock(); self && !self->stopped_) self->showChatList(chats);
    co_return;
  };
  hooks.afterChatList = [weak](const Json&) -> Task<void> {
    if (auto self = weak.lock(); self && !self->stopped_) co_await self->afterChatList();
  };
  hooks.typingChanged = with([](MessengerClient& self, const std::string& chatId, const std::set<std::string>& users) {
    self.update([&](ClientState& next) {
      // An empty set removes the chat's entry rather than storing an empty list, so only chats
      // with someone typing have a key.
      if (users.empty()) {
        next.typing.erase(chatId);
      } else {
        next.typing[chatId] = std::vector<std::string>(users.begin(), users.end());
      }
    });
  });
  hooks.prepareChat = with([](MessengerClient& self, const std::string& chatId) {
    // prepareToSend runs detached, so the hook returns before it finishes.
    self.runDetached([chatId](std::shared_ptr<MessengerClient> client) { return client->prepareToSend(chatId); });
  });
  hooks.messageNew = with([](MessengerClient& self, const Json& payload) { self.onMessageNew(payload); });
  hooks.receipt = with([](MessengerClient& self, const Json& payload) { self.onReceipt(payload); });
  hooks.presence = with([](MessengerClient& self, const Json& payload) { self.onPresence(payload); });
  hooks.messagesHidden = with([](MessengerClient& self, const Json& payload) { self.onMessagesHidden(payload); });
  hooks.chatUpdated = with([](MessengerClient& self, const Json& payload) { self.onChatUpdated(payload); });
  hooks.threadUpdated = with([](MessengerClient& self, const Json& payload) { self.onThreadUpdated(payload); });
  hooks.userUpdated = with([](MessengerClient& self, const Json& payload) { self.onUserUpdated(payload); });
  hooks.devicesChanged = with([](MessengerClient& self, const Json& payload) { self.onDevicesChanged(payload); });
  return hooks;
}

// A payload that readStoredMessage rejects is dropped. A thread reply is used only while that
// thread's view is open, while a main-chat message always moves its chat's row.
void MessengerClient::onMessageNew(const Json& payload) {
  const auto message = readStoredMessage(payload);
  if (!message) return;
  const std::string chatId = textField(*message, "chat_id");
  const std::string root = textField(*message, "thread_root");
  const std::string key = viewKey(chatId, root);
  if (!root.empty() && !viewOf(key)) return;
  // Loaded or not, the chat's row shows its newest message at once; the
  // synchronisation's refetch then brings the service's own record.
  moveRowOn(*message);
  // The message is captured by value because the task runs after this call returns. It is merged
  // into the open view first, then synchronise runs whether or not a view was open.
  runDetached([key, chatId, root, message = *message](std::shared_ptr<MessengerClient> self) -> Task<void> {
    if (self->viewOf(key)) {
      std::vector<Json> batch{message};
      co_await self->mergeFetched(key, std::move(batch));
    }
    co_await self->synchronise(chatId, root);
  });
}

// Per-member marks only rise: the stored value is kept when it is higher. An absent mark reads as
// -1 and is skipped, while 0 is applied. With a stored read_seq of 7, a payload of 5 leaves 7 and
// a payload of 9 sets 9.
void MessengerClient::onReceipt(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  const std::string userId = textField(payload, "user_id");
  const Json chat = chatOf(chatId);
  if (userId.empty() || !chat.is_object() || !chat.contains("members")) return;
  Json changed = chat;
  for (Json& member : changed["members"]) {
    if (memberId(member) != userId) continue;
    for (const char* mark : {"read_seq", "delivered_seq"}) {
      const std::int64_t value = countField(payload, mark, -1);
      if (value >= 0) member[mark] = std::max(value, countField(member, mark));
    }
  }
  const std::int64_t readSeq = countField(payload, "read_seq", -1);
  // Only the user's own receipt that passes the chat's read_seq clears the unread count and the
  // marked-unread flag; an absent read_seq reads as -1.
  if (userId == myId() && readSeq > countField(chat, "read_seq")) {
    changed["read_seq"] = readSeq;
    changed["unread"] = 0;
    changed["marked_unread"] = false;
  }
  // The copy is written back even when no member matched userId.
  putChat(std::move(changed));
}

// A payload without a user id or a presence that readPresence accepts changes nothing.
void MessengerClient::onPresence(const Json& payload) {
  const std::string userId = textField(payload, "user_id");
  const auto presence = readPresence(payload);
  if (userId.empty() || !presence) return;
  update([&](ClientState& state) { state.presence[userId] = *presence; });
  // A device that came online can answer for the keys still wanted.
  if (presence->online) runDetached([](std::shared_ptr<MessengerClient> self) { return self->deps_.crypto->requestKeys(); });
}

// Ids that are not strings are skipped, so an array with none still drops nothing and still
// triggers the refresh.
void MessengerClient::onMessagesHidden(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  if (chatId.empty() || !payload.contains("message_ids") || !payload["message_ids"].is_array()) return;
  std::set<std::string> ids;
  for (const Json& id : payload["message_ids"]) {
    if (id.is_string()) ids.insert(id.get<std::string>());
  }
  dropRows(chatId, ids);
  runDetached([chatId](std::shared_ptr<MessengerClient> self) { return self->refreshChat(chatId); });
}

// Only the presence of a "members" key picks the path: without it, the chat is simply refreshed.
void MessengerClient::onChatUpdated(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  if (chatId.empty()) return;
  const bool membership = payload.contains("members");
  runDetached([chatId, membership](std::shared_ptr<MessengerClient> self) -> Task<void> {
    if (!membership) {
      co_await self->refreshChat(chatId);
      co_return;
    }
    // A membership change clears the cached devices for every user (nullopt) before the members
    // are fetched again.
    co_await self->deps_.crypto->forgetDevices(std::nullopt);
    co_await self->refreshMembers(chatId);
  });
}

// Any user's device change clears that user's cached devices; the user's own change also shares
// keys with the new own devices before keys are requested.
void MessengerClient::onDevicesChanged(const Json& payload) {
  const std::string userId = textField(payload, "user_id");
  if (userId.empty()) return;
  const bool own = userId == myId();
  runDetached([userId, own](std::shared_ptr<MessengerClient> self) -> Task<void> {
    // The next send shares the chat's key with that user's new devices.
    co_await self->deps_.crypto->forgetDevices(userId);
    if (own) co_await self->deps_.crypto->shareWithNewOwnDevices();
    co_await self->deps_.crypto->requestKeys();
  });
}

// Users who appear in no loaded chat are ignored, so no fetch is made for them.
void MessengerClient::onUserUpdated(const Json& payload) {
  const std::string userId = textField(payload, "user_id");
  const auto known = [&](const auto& entry) { return hasMember(entry.second, userId); };
  if (userId.empty() || std::none_of(state_->chats.begin(), state_->chats.end(), known)) return;
  runDetached([userId](std::shared_ptr<MessengerClient> self) -> Task<void> {
    const Answer fetched = co_await self->deps_.api->user(userId);
    // Only the record asked for; an answer about someone else changes nothing.
    if (fetched && textField(*fetched, "id") == userId) self->replaceMember(*fetched);
  });
}

// Sets the user record on every member entry with that id in every chat that has the user.
void MessengerClient::replaceMember(const Json& user) {
  const std::string userId = textField(user, "id");
  update([&](ClientState& state) {
    // Changed chats are collected first and written after the loop, so state.chats is not changed
    // while it is being iterated.
    std::vector<Json> changed;
    for (const auto& entry : state.chats) {
      if (!hasMember(entry.second, userId)) continue;
      Json next = entry.second.json();
      for (Json& member : next["members"]) {
        if (memberId(member) == userId) member["user"] = user;
      }
      changed.push_back(std::move(next));
    }
    for (Json& chat : changed) putChatInto(state, std::move(chat));
  });
}

}  // namespace velna::core
