// Life, state and the chat list of MessengerClient; conversations are in
// messenger_views.cpp, sending in messenger_sending.cpp, realtime events in
// messenger_events.cpp.
#include "core/chats/messenger_client.h"

#include "core/chats/answers.h"
#include "core/chats/chat_list.h"
#include "core/chats/message_decoder.h"
#include "core/chats/message_status.h"
#include "core/chats/records.h"
#include "core/chats/system_text.h"
#include "core/content/previews.h"
#include "core/content/validator.h"

namespace velna::core {
namespace {

constexpr const char* kPreviewsKey = "previews";
constexpr const char* kChatListKey = "chat-list";

bool isViewOfChat(const std::string& key, const std::string& chatId) { return chatOfView(key) == chatId; }

std::vector<MentionName> memberNames(const Json& chat) {
  std::vector<MentionName> names;
  if (!chat.contains("members") || !chat["members"].is_array()) return names;
  for (const Json& member : chat["members"]) {
    names.push_back({memberId(member), textField(member["user"], "display_name")});
  }
  return names;
}

// The chat as it reads once everything up to `seq` is read.
Json readUpTo(Json chat, std::int64_t seq) {
  chat["unread"] = 0;
  chat["mentioned"] = false;
  chat["marked_unread"] = false;
  chat["read_seq"] = seq;
  return chat;
}

}  // namespace

std::shared_ptr<MessengerClient> MessengerClient::create(MessengerDeps deps) {
  return std::shared_ptr<MessengerClient>(new MessengerClient(std::move(deps)));
}

MessengerClient::MessengerClient(MessengerDeps deps)
    : deps_(std::move(deps)), outbox_(deps_.store), state_(std::make_shared<const ClientState>()) {}

std::string MessengerClient::myId() const { return textField(state_->me, "id"); }

Json MessengerClient::chatOf(const std::string& chatId) const {
  const auto it = state_->chats.find(chatId);
  return it != state_->chats.end() ? it->second : Json(nullptr);
}

const View* MessengerClient::viewOf(const std::string& key) const {
  const auto it = state_->messages.find(key);
  return it != state_->messages.end() ? it->second.get() : nullptr;
}

void MessengerClient::update(const std::function<void(ClientState&)>& change) {
  auto next = std::make_shared<ClientState>(*state_);
  change(*next);
  next->chatOrder = chatOrder(next->chats);
  state_ = std::move(next);
  const auto listeners = listeners_;  // a listener may unsubscribe
  for (const auto& [id, listener] : listeners) listener(state_);
}

std::size_t MessengerClient::subscribe(Listener listener) {
  listeners_.emplace(++lastListener_, std::move(listener));
  return lastListener_;
}

void MessengerClient::unsubscribe(std::size_t id) { listeners_.erase(id); }

void MessengerClient::setView(ClientState& state, const std::string& key, View view) {
  const auto chat = state.chats.find(std::string(chatOfView(key)));
  if (chat != state.chats.end()) {
    view = pruneCleared(view, countField(chat->second, "cleared_seq"));
    applyStatuses(view, chat->second, textField(state.me, "id"));
  }
  state.messages[key] = std::make_shared<const View>(std::move(view));
}

void MessengerClient::putChatInto(ClientState& state, Json record) {
  auto chat = readChatRecord(record);
  if (!chat) return;
  const std::string id = textField(*chat, "id");
  state.chats[id] = std::move(*chat);
  for (auto& [key, view] : state.messages) {
    if (isViewOfChat(key, id)) setView(state, key, *view);
  }
}

void MessengerClient::putChat(Json chat) {
  update([&](ClientState& state) { putChatInto(state, std::move(chat)); });
}

bool MessengerClient::noteNewest(const Json& message) {
  const Json chat = chatOf(textField(message, "chat_id"));
  if (!chat.is_object() || textField(message, "kind") != "message" ||
      countField(message, "seq") <= countField(chat, "last_seq")) {
    return false;
  }
  Json changed = chat;
  changed["last_seq"] = countField(message, "seq");
  changed["last_message"] = message;
  changed["last_message_at"] = textField(message, "created_at");
  if (textField(message, "sender_id") != myId() && !flagField(message, "deleted")) {
    changed["unread"] = countField(chat, "unread") + 1;
  }
  putChat(std::move(changed));
  return true;
}

void MessengerClient::dropChat(const std::string& chatId) {
  update([&](ClientState& state) { state.chats.erase(chatId); });
}

void MessengerClient::keepInBackground(std::string key, Value value) {
  // Holds the client, so it outlives its writes.
  spawn(withCaptures([self = shared_from_this(), key = std::move(key), value = std::move(value)]() mutable -> Task<void> {
    try {
      co_await self->deps_.store.set(std::move(key), std::move(value));
    } catch (const std::exception&) {
      // The local copy is a cache; the service still has everything.
    }
  }));
}

void MessengerClient::keepView(const std::string& key) {
  if (const View* view = viewOf(key)) keepInBackground("msgs:" + key, confirmedTail(*view, kStoredPerView));
}

void MessengerClient::runDetached(std::function<Task<void>(std::shared_ptr<MessengerClient>)> work) {
  if (stopped_) return;
  spawn(withCaptures([self = shared_from_this(), work = std::move(work)]() -> Task<void> {
    try {
      co_await work(self);
    } catch (const std::exception&) {
      // Event handlers are hints: the next catch-up repairs what failed.
    }
  }));
}

Task<void> MessengerClient::start(Json user) {
  update([&](ClientState& state) { state.me = std::move(user); });
  std::optional<Value> previews;
  std::optional<Value> list;
  try {
    std::string previewsKey = kPreviewsKey;
    std::string listKey = kChatListKey;
    previews = co_await deps_.store.get(std::move(previewsKey));
    list = co_await deps_.store.get(std::move(listKey));
  } catch (const StoreError&) {
    // Nothing kept locally reads like a first start.
  }
  update([&](ClientState& state) {
    if (previews && previews->is_object()) {
      for (const auto& [chatId, text] : previews->items()) {
        if (text.is_string()) state.previews[chatId] = text.get<std::string>();
      }
    }
    if (state.chats.empty() && list && list->is_array()) {
      for (const Value& chat : *list) putChatInto(state, chat);
    }
  });
  if (stopped_) co_return;
  deps_.crypto->onKeysArrived([weak = weak_from_this()](const std::string& chatId) {
    if (auto self = weak.lock()) {
      self->runDetached([chatId](std::shared_ptr<MessengerClient> client) { return client->retryUndecrypted(chatId); });
    }
  });
  if (deps_.connect) {
    link_ = deps_.connect(realtimeHooks());
    link_->start();
  }
  runDetached([](std::shared_ptr<MessengerClient> self) { return self->flush(); });
}

void MessengerClient::stop() {
  stopped_ = true;
  retryTimer_.cancel();
  if (link_) link_->stop();
  listeners_.clear();
}

Task<void> MessengerClient::catchUp() {
  if (link_) {
    co_await link_->catchUp();
    co_return;
  }
  co_await refreshChats();
  std::vector<std::string> loaded;
  for (const auto& [key, view] : state_->messages) loaded.push_back(key);
  for (const std::string& key : loaded) {
    const auto hash = key.find('#');
    std::string chatId = key.substr(0, hash);
    std::string root = hash == std::string::npos ? std::string() : key.substr(hash + 1);
    co_await synchronise(std::move(chatId), std::move(root));
  }
}

void MessengerClient::showChatList(const Json& answer) {
  const std::vector<Json> chats = recordsIn(Answer(answer), "chats", readChatRecord);
  update([&](ClientState& state) {
    state.chats.clear();
    for (const Json& chat : chats) putChatInto(state, chat);
    state.chatsFresh = true;
  });
  Value list = Value::array();
  for (const std::string& id : state_->chatOrder) list.push_back(state_->chats.at(id));
  keepInBackground(kChatListKey, std::move(list));
}

Task<void> MessengerClient::refreshChats() {
  const Answer answer = co_await deps_.api->chats();
  if (stopped_ || !answer) co_return;
  showChatList(*answer);
  const std::vector<std::string> order = state_->chatOrder;  // snapshots change while previews are made
  for (const std::string& id : order) co_await refreshPreview(id);
}

Task<void> MessengerClient::refreshChat(std::string chatId) {
  Answer answer;
  try {
    answer = co_await deps_.api->chat(chatId);
  } catch (const ApiError& error) {
    if (error.status != 404) throw;
    dropChat(chatId);
    co_return;
  }
  if (stopped_) co_return;
  if (auto chat = recordIn(answer, "chat", readChatRecord)) putChat(std::move(*chat));
}

Task<void> MessengerClient::refreshPreview(std::string chatId) {
  const Json chat = chatOf(chatId);
  if (!chat.is_object() || !chat.contains("last_message")) co_return;
  const Json last = chat["last_message"];
  const std::int64_t seq = countField(last, "seq");
  std::string text;
  std::string type;
  if (textField(last, "kind") == "system") {
    text = systemDescription(last.contains("system") ? last["system"] : Json(nullptr), chat, myId());
    type = "system";
  } else {
    const Json row = co_await decodeRow(*deps_.crypto, last);
    if (stopped_) co_return;
    if (waitsForKeys(row) && state_->previews.contains(chatId)) co_return;
    const std::optional<Content> content = row["content"].is_null() ? std::nullopt : validateContent(row["content"]);
    const std::vector<MentionName> names = memberNames(chat);
    const std::string problem = textField(row, "problem");
    text = messagePreview({.content = content ? &*content : nullptr,
                           .deleted = row["deleted"].get<bool>(),
                           .problem = problem,
                           .sentByViewer = textField(last, "sender_id") == myId(),
                           .mentions = names});
    type = content ? std::string(contentType(*content)) : std::string();
  }
  update([&](ClientState& state) {
    state.previews[chatId] = text;
    state.lastLines[chatId] = LastLine{seq, type};
  });
  Value kept = Value::object();
  for (const auto& [id, line] : state_->previews) kept[id] = line;
  keepInBackground(kPreviewsKey, std::move(kept));
}

Task<void> MessengerClient::markRead(std::string chatId) {
  const Json chat = chatOf(chatId);
  if (!chat.is_object()) co_return;
  const View* view = viewOf(chatId);
  const std::int64_t newest = view ? newestSeq(*view) : 0;
  const std::int64_t readSeq = countField(chat, "read_seq");
  if (newest <= readSeq && !flagField(chat, "marked_unread")) co_return;
  const std::int64_t seq = std::max(newest, readSeq);
  putChat(readUpTo(chat, seq));
  co_await deps_.api->markRead(chatId, seq);
}

Task<void> MessengerClient::markUnread(std::string chatId, bool flag) {
  const Json change = {{"marked_unread", flag}};
  const Answer answer = co_await deps_.api->updateChatSettings(chatId, change);
  if (auto chat = recordIn(answer, "chat", readChatRecord)) putChat(std::move(*chat));
}

Task<void> MessengerClient::markUnreadFrom(std::string chatId, std::string messageId) {
  const Answer answer = co_await deps_.api->markUnreadFrom(chatId, messageId);
  if (auto chat = recordIn(answer, "chat", readChatRecord)) putChat(std::move(*chat));
}

Task<void> MessengerClient::markArchivedRead() {
  const Answer answer = co_await deps_.api->markArchivedRead();
  std::vector<std::string> ids;
  const Json* list = answer ? &*answer : nullptr;
  if (list && list->is_object() && list->contains("chat_ids")) list = &(*list)["chat_ids"];
  if (list && list->is_array()) {
    for (const Json& id : *list) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  update([&](ClientState& state) {
    for (const std::string& id : ids) {
      const auto chat = state.chats.find(id);
      if (chat == state.chats.end()) continue;
      putChatInto(state, readUpTo(chat->second, countField(chat->second, "last_seq")));
    }
  });
}

Task<void> MessengerClient::setKeepArchived(bool flag) {
  const Json change = {{"keep_archived", flag}};
  const Answer answer = co_await deps_.api->updateMe(change);
  update([&](ClientState& state) {
    if (answer && answer->is_object() && !textField(*answer, "id").empty()) {
      state.me = *answer;
    } else if (state.me.is_object()) {
      state.me["keep_archived"] = flag;
    }
  });
}

}  // namespace velna::core
