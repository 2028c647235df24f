// What MessengerClient does with the realtime connection's steps and
// events. Payloads are untrusted: every field is checked before use.
#include <algorithm>

#include "core/chats/messenger_client.h"
#include "core/chats/records.h"

namespace velna::core {

RealtimeHooks MessengerClient::realtimeHooks() {
  const std::weak_ptr<MessengerClient> weak = weak_from_this();
  // Each hook reaches the client only while it exists.
  const auto with = [weak](auto body) {
    return [weak, body](auto&&... args) {
      if (auto self = weak.lock(); self && !self->stopped_) body(*self, args...);
    };
  };
  RealtimeHooks hooks;
  hooks.connectionChanged = with([](MessengerClient& self, ConnectionState state) {
    self.update([&](ClientState& next) { next.connection = connectionText(state); });
  });
  hooks.flushOutbox = with([](MessengerClient& self) { self.networkOnline(); });
  hooks.showChatList = [weak](const Json& chats) -> Task<void> {
    if (auto self = weak.lock(); self && !self->stopped_) self->showChatList(chats);
    co_return;
  };
  hooks.afterChatList = [weak](const Json&) -> Task<void> {
    auto self = weak.lock();
    if (!self || self->stopped_) co_return;
    const std::vector<std::string> order = self->state_->chatOrder;
    for (const std::string& id : order) co_await self->refreshPreview(id);
    std::vector<std::string> loaded;
    for (const auto& [key, view] : self->state_->messages) loaded.push_back(key);
    for (const std::string& key : loaded) {
      const auto hash = key.find('#');
      std::string chatId = key.substr(0, hash);
      std::string root = hash == std::string::npos ? std::string() : key.substr(hash + 1);
      co_await self->synchronise(std::move(chatId), std::move(root));
    }
  };
  hooks.typingChanged = with([](MessengerClient& self, const std::string& chatId, const std::set<std::string>& users) {
    self.update([&](ClientState& next) {
      if (users.empty()) {
        next.typing.erase(chatId);
      } else {
        next.typing[chatId] = std::vector<std::string>(users.begin(), users.end());
      }
    });
  });
  hooks.prepareChat = with([](MessengerClient& self, const std::string& chatId) {
    self.runDetached([chatId](std::shared_ptr<MessengerClient> client) { return client->prepareToSend(chatId); });
  });
  hooks.messageNew = with([](MessengerClient& self, const Json& payload) { self.onMessageNew(payload); });
  hooks.receipt = with([](MessengerClient& self, const Json& payload) { self.onReceipt(payload); });
  hooks.messagesHidden = with([](MessengerClient& self, const Json& payload) { self.onMessagesHidden(payload); });
  hooks.chatUpdated = with([](MessengerClient& self, const Json& payload) { self.onChatUpdated(payload); });
  hooks.threadUpdated = with([](MessengerClient& self, const Json& payload) { self.onThreadUpdated(payload); });
  return hooks;
}

void MessengerClient::onMessageNew(const Json& payload) {
  const auto message = readStoredMessage(payload);
  if (!message) return;
  const std::string chatId = textField(*message, "chat_id");
  const std::string root = textField(*message, "thread_root");
  const std::string key = viewKey(chatId, root);
  if (!root.empty() && !viewOf(key)) return;
  if (viewOf(key)) {
    runDetached([key, chatId, root, message = *message](std::shared_ptr<MessengerClient> self) -> Task<void> {
      std::vector<Json> batch{message};
      co_await self->mergeFetched(key, std::move(batch));
      co_await self->synchronise(chatId, root);
    });
    return;
  }
  noteNewest(*message);
  runDetached([chatId](std::shared_ptr<MessengerClient> self) -> Task<void> {
    co_await self->refreshPreview(chatId);
    const std::string noThread;
    co_await self->synchronise(chatId, noThread);
  });
}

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
  if (userId == myId() && readSeq > countField(chat, "read_seq")) {
    changed["read_seq"] = readSeq;
    changed["unread"] = 0;
    changed["marked_unread"] = false;
  }
  putChat(std::move(changed));
}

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

void MessengerClient::onChatUpdated(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  if (chatId.empty()) return;
  const bool membership = payload.contains("members");
  runDetached([chatId, membership](std::shared_ptr<MessengerClient> self) -> Task<void> {
    if (membership) co_await self->deps_.crypto->forgetDevices(std::nullopt);
    co_await self->refreshChat(chatId);
  });
}

void MessengerClient::onThreadUpdated(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  const std::string rootId = textField(payload, "message_id");
  if (chatId.empty() || rootId.empty()) return;
  changeView(chatId, [&](View& view) {
    for (Json& row : view) {
      if (textField(row, "id") != rootId) continue;
      const std::int64_t count = countField(payload, "reply_count", -1);
      if (count >= 0) row["replyCount"] = count;
      const std::string at = textField(payload, "last_reply_at");
      if (!at.empty()) row["lastReplyAt"] = at;
    }
  });
}

}  // namespace velna::core
