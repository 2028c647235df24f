// Life, state and the chat list of MessengerClient; conversations are in
// messenger_views.cpp, sending in messenger_sending.cpp, realtime events in
// messenger_events.cpp.
#include "core/chats/messenger_client.h"

#include <algorithm>

#include "core/chats/answers.h"
#include "core/chats/chat_preview.h"
#include "core/chats/chat_list.h"
#include "core/chats/message_decoder.h"
#include "core/chats/message_status.h"
#include "core/chats/records.h"
#include "core/chats/system_text.h"

namespace velna::core {
namespace {

constexpr const char* kPreviewsKey = "previews";
constexpr const char* kChatListKey = "chat-list";

// Finds every loaded view whose key belongs to a chat whose marks changed.
bool isViewOfChat(const std::string& key, const std::string& chatId) { return chatOfView(key) == chatId; }

// The chat as it reads once everything up to `seq` is read.
Json readUpTo(Json chat, std::int64_t seq) {
  // Clears the unread count and both unread flags together, so a chat read up to `seq` shows
  // neither kind of badge.
  chat["unread"] = 0;
  chat["mentioned"] = false;
  chat["marked_unread"] = false;
  chat["read_seq"] = seq;
  return chat;
}

// Whether two records of a chat give its views the same statuses and rows:
// the members' read and delivered marks and the cleared seq.
bool sameMarks(const Json& before, const Json& after) {
  const auto membersBefore = before.find("members");
  const auto membersAfter = after.find("members");
  // A missing members field equals only another missing one; when both are present, the lists must
  // match element for element.
  const bool sameMembers = (membersBefore == before.end()) == (membersAfter == after.end()) &&
                           (membersBefore == before.end() || *membersBefore == *membersAfter);
  return sameMembers && countField(before, "cleared_seq") == countField(after, "cleared_seq");
}

// True only when both the text and the last line (seq and type) already match, so a newer message
// with the same text is still shown.
bool previewShown(const ClientState& state, const std::string& chatId, const std::string& text, const LastLine& line) {
  const auto shownText = state.previews.find(chatId);
  const auto shownLine = state.lastLines.find(chatId);
  return shownText != state.previews.end() && shownText->second == text && shownLine != state.lastLines.end() &&
         shownLine->second == line;
}

}  // namespace

// Built only as a shared_ptr because background work uses shared_from_this and weak_from_this; the
// constructor is private for that reason.
std::shared_ptr<MessengerClient> MessengerClient::create(MessengerDeps deps) {
  return std::shared_ptr<MessengerClient>(new MessengerClient(std::move(deps)));
}

MessengerClient::MessengerClient(MessengerDeps deps)
    : deps_(std::move(deps)),
      outbox_(deps_.store),
      state_(std::make_shared<const ClientState>()),
      // Called only on the loop while this client exists (the writer goes with it).
      keptViews_(
          [this](const std::string& key) -> std::optional<Value> {
            // A view no longer loaded yields nothing to write; a loaded one yields its confirmed
            // tail of at most kStoredPerView rows, kept under a "msgs:" key.
            const View* view = viewOf(key);
            if (!view) return std::nullopt;
            return confirmedTail(*view, kStoredPerView);
          },
          [this](std::string key, Value tail) { keepInBackground("msgs:" + key, std::move(tail)); }) {}

std::string MessengerClient::myId() const { return textField(state_->me, "id"); }

Json MessengerClient::chatOf(const std::string& chatId) const {
  const auto it = state_->chats.find(chatId);
  return it != state_->chats.end() ? it->second.json() : Json(nullptr);
}

const View* MessengerClient::viewOf(const std::string& key) const {
  const auto it = state_->messages.find(key);
  return it != state_->messages.end() ? it->second.get() : nullptr;
}

// Copy-on-write: the change runs on a copy of the current snapshot, which then replaces it, so
// snapshots already handed to listeners never change under them.
void MessengerClient::update(const std::function<void(ClientState&)>& change) {
  auto next = std::make_shared<ClientState>(*state_);
  change(*next);
  // Sorting is the dearest part of a change; most changes leave the order alone.
  if (orderMayDiffer(state_->chats, next->chats)) next->chatOrder = chatOrder(next->chats);
  state_ = std::move(next);
  const auto listeners = listeners_;  // a listener may unsubscribe
  for (const auto& [id, listener] : listeners) listener(state_);
}

// Ids start at 1 and only grow, so an unsubscribed id is never handed out again.
std::size_t MessengerClient::subscribe(Listener listener) {
  listeners_.emplace(++lastListener_, std::move(listener));
  return lastListener_;
}

void MessengerClient::unsubscribe(std::size_t id) { listeners_.erase(id); }

// Each view written through here has the rows up to its chat's cleared seq pruned and its statuses
// recomputed from the chat's marks; a view of an unknown chat is stored as given.
void MessengerClient::setView(ClientState& state, const std::string& key, View view) {
  const auto chat = state.chats.find(std::string(chatOfView(key)));
  if (chat != state.chats.end()) {
    view = pruneCleared(std::move(view), countField(chat->second, "cleared_seq"));
    applyStatuses(view, chat->second, textField(state.me, "id"));
  }
  state.messages[key] = std::make_shared<const View>(std::move(view));
}

void MessengerClient::putChatInto(ClientState& state, Json record) {
  auto chat = readChatRecord(record);
  // A record that readChatRecord rejects is dropped without a trace.
  if (!chat) return;
  const std::string id = textField(*chat, "id");
  const auto before = state.chats.find(id);
  // The views read only the members' marks and the cleared seq of their chat.
  const bool viewsStay = before != state.chats.end() && sameMarks(before->second, *chat);
  state.chats[id] = std::move(*chat);
  // A new chat, or one whose marks changed, rebuilds each of its loaded views from their current
  // rows, so new cleared seqs and statuses take effect.
  if (viewsStay) return;
  for (auto& [key, view] : state.messages) {
    if (isViewOfChat(key, id)) setView(state, key, *view);
  }
}

void MessengerClient::putChat(Json chat) {
  const std::string id = textField(chat, "id");
  // Read before the update so the old last message can be compared with the new one.
  const Json before = chatOf(id);
  update([&](ClientState& state) { putChatInto(state, std::move(chat)); });
  const Json after = chatOf(id);
  if (!after.is_object() || !after.contains("last_message")) return;
  // A preview is made in the background when the last message changed or no preview is shown yet;
  // the same last message without an entry in previews still triggers one.
  const bool same = before.is_object() && before.contains("last_message") &&
                    before["last_message"] == after["last_message"] && state_->previews.contains(id);
  if (!same) runDetached([id](std::shared_ptr<MessengerClient> self) { return self->refreshPreview(id); });
}

// Answers 0 when the chat or its last message is missing; previews compare against this to tell
// whether they went stale.
std::int64_t MessengerClient::lastMessageSeq(const std::string& chatId) const {
  const auto found = state_->chats.find(chatId);
  if (found == state_->chats.end()) return 0;
  const Json& chat = found->second;
  return chat.is_object() && chat.contains("last_message") ? countField(chat["last_message"], "seq") : 0;
}

void MessengerClient::moveRowOn(const Json& message) {
  if (auto row = rowWithNewest(chatOf(textField(message, "chat_id")), message, myId())) putChat(std::move(*row));
}

void MessengerClient::dropChat(const std::string& chatId) {
  update([&](ClientState& state) { state.chats.erase(chatId); });
}

void MessengerClient::keepInBackground(std::string key, Value value) {
  // Counted before the write starts and counted down after it ends, whether it succeeded or
  // failed; the waiting signal resolves only when the count reaches zero and someone is waiting.
  ++backgroundWrites_;
  // Holds the client, so it outlives its writes.
  spawn(withCaptures([self = shared_from_this(), key = std::move(key), value = std::move(value)]() mutable -> Task<void> {
    try {
      co_await self->deps_.store.set(std::move(key), std::move(value));
    } catch (const std::exception&) {
      // The local copy is a cache; the service still has everything.
    }
    if (--self->backgroundWrites_ == 0 && self->writesDone_) self->writesDone_->resolve({});
  }));
}

Task<void> MessengerClient::writesSettled() {
  if (backgroundWrites_ == 0) co_return;
  // A fresh signal is made when none exists or the last one has already resolved, so a caller
  // arriving after an earlier settle does not return at once.
  if (!writesDone_ || writesDone_->settled()) writesDone_.emplace();
  // Waits on a copy, because a later emplace destroys what writesDone_ holds while this coroutine
  // is still suspended.
  const Signal done = *writesDone_;
  co_await done;
}

void MessengerClient::keepView(const std::string& key) { keptViews_.mark(key); }

void MessengerClient::runDetached(std::function<Task<void>(std::shared_ptr<MessengerClient>)> work) {
  // Nothing starts after stop. The task holds a strong reference, so the client lives until the
  // work ends, and exceptions derived from std::exception are swallowed.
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
  // The user is set first so that myId works for the chats put below.
  update([&](ClientState& state) { state.me = std::move(user); });
  std::optional<Value> previews;
  std::optional<Value> list;
  try {
    std::string previewsKey = kPreviewsKey;
    std::string listKey = kChatListKey;
    // If this read fails, the list is not read either, and both stay empty.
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
    // The stored list is used only while the state holds no chats, so an older local copy never
    // replaces chats that are already there.
    if (state.chats.empty() && list && list->is_array()) {
      for (const Value& chat : *list) putChatInto(state, chat);
    }
  });
  if (stopped_) co_return;
  // The callback holds only a weak reference, so the crypto port does not keep the client alive;
  // keys arriving for a chat retry its undecrypted rows.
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
  keptViews_.flush();  // nothing marked is left unwritten
  // Set after the flush and before the link stops, so detached work started later is refused.
  stopped_ = true;
  retryTimer_.cancel();
  if (link_) link_->stop();
  // Cleared last, so no snapshot reaches a listener after stop.
  listeners_.clear();
}

Task<void> MessengerClient::catchUp() {
  // With a realtime link, catching up is left to the link; without one, the chat list is fetched
  // and the follow-up steps run here.
  if (link_) {
    co_await link_->catchUp();
    co_return;
  }
  const Answer answer = co_await deps_.api->chats();
  if (stopped_ || !answer) co_return;
  showChatList(*answer);
  co_await afterChatList();
}

Task<void> MessengerClient::afterChatList() {
  co_await refreshPreviews();
  try {
    co_await refreshPresence();
  } catch (const std::exception&) {
    // Presence is a hint; the next catch-up asks again.
  }
  std::vector<std::string> loaded;
  // Keys are copied first because each synchronise awaits and state_ may be replaced meanwhile.
  for (const auto& [key, view] : state_->messages) loaded.push_back(key);
  for (const std::string& key : loaded) {
    if (stopped_) co_return;
    // The text before '#' is the chat id and the rest is the thread root; a key without '#' gets
    // an empty root.
    const auto hash = key.find('#');
    std::string chatId = key.substr(0, hash);
    std::string root = hash == std::string::npos ? std::string() : key.substr(hash + 1);
    co_await synchronise(std::move(chatId), std::move(root));
  }
}

Task<void> MessengerClient::refreshPreviews() {
  const std::vector<std::string> order = state_->chatOrder;  // snapshots change while previews are made
  for (const std::string& id : order) {
    if (stopped_) co_return;
    co_await refreshPreview(id);
  }
}

Task<void> MessengerClient::refreshPresence() {
  std::set<std::string> people;
  for (const auto& [id, record] : state_->chats) {
    const Json& chat = record;
    // Only members of direct chats other than the user are asked about; the set removes repeats
    // across chats.
    if (textField(chat, "kind") != "direct" || !chat.contains("members")) continue;
    for (const Json& member : chat["members"]) {
      const std::string userId = memberId(member);
      if (!userId.empty() && userId != myId()) people.insert(userId);
    }
  }
  const std::vector<std::string> ids(people.begin(), people.end());
  // Ids go out in comma-joined batches of kPresenceBatch; for example, 250 ids make batches of
  // 100, 100 and 50.
  for (std::size_t first = 0; first < ids.size() && !stopped_; first += kPresenceBatch) {
    std::string joined;
    for (std::size_t i = first; i < std::min(ids.size(), first + kPresenceBatch); ++i) {
      joined += (joined.empty() ? "" : ",") + ids[i];
    }
    const Arg idsArg = Json(joined);
    const Answer answer = co_await deps_.api->presence(idsArg);
    // A failed or malformed answer skips only its own batch.
    if (stopped_ || !answer || !answer->is_object()) continue;
    update([&](ClientState& state) {
      for (const auto& [userId, record] : answer->items()) {
        if (!people.contains(userId)) continue;  // only what was asked for
        if (auto presence = readPresence(record)) state.presence[userId] = std::move(*presence);
      }
    });
  }
}

void MessengerClient::showChatList(const Json& answer) {
  const std::vector<Json> chats = recordsIn(Answer(answer), "chats", readChatRecord);
  update([&](ClientState& state) {
    // Replaces the whole chat set, so chats absent from the answer disappear.
    state.chats.clear();
    for (const Json& chat : chats) putChatInto(state, chat);
    state.chatsFresh = true;
  });
  // The list is kept locally in display order, which start reads back on the next launch.
  Value list = Value::array();
  for (const std::string& id : state_->chatOrder) list.push_back(state_->chats.at(id).json());
  keepInBackground(kChatListKey, std::move(list));
}

Task<void> MessengerClient::refreshChats() {
  const Answer answer = co_await deps_.api->chats();
  if (stopped_ || !answer) co_return;
  showChatList(*answer);
  co_await refreshPreviews();
}

Task<void> MessengerClient::refreshChat(std::string chatId) {
  Answer answer;
  try {
    answer = co_await deps_.api->chat(chatId);
  } catch (const ApiError& error) {
    // A 404 means the chat is gone for this user, so it is dropped locally; any other error
    // propagates.
    if (error.status != 404) throw;
    dropChat(chatId);
    co_return;
  }
  if (stopped_) co_return;
  if (auto chat = recordIn(answer, "chat", readChatRecord)) putChat(std::move(*chat));
}

Task<void> MessengerClient::refreshPreview(std::string chatId) {
  std::optional<MadePreview> preview = co_await makePreview(chatId);
  if (preview) showPreviews({std::move(*preview)});
}

Task<std::optional<MessengerClient::MadePreview>> MessengerClient::makePreview(std::string chatId) {
  const Json chat = chatOf(chatId);
  if (!chat.is_object() || !chat.contains("last_message")) co_return std::nullopt;
  const Json last = chat["last_message"];
  const std::int64_t seq = countField(last, "seq");
  RowPreview preview;
  if (textField(last, "kind") == "system") {
    preview = {systemDescription(last.contains("system") ? last["system"] : Json(nullptr), chat, myId()), "system"};
  } else {
    // A loaded row already carries its edits and deletion; it is decrypted once.
    const View* view = viewOf(chatId);
    const Json* shown = view ? findRow(*view, textField(last, "id")) : nullptr;
    Json row = shown ? *shown : Json(nullptr);
    if (!shown) {
      Json decoded = co_await decodeRow(*deps_.crypto, last);
      row = std::move(decoded);
    }
    // Decryption awaited, so the client may have stopped or the chat may have a newer last message
    // by now.
    if (stopped_ || lastMessageSeq(chatId) != seq) co_return std::nullopt;  // a newer last message has its own refresh
    // A row still waiting for keys does not replace an existing preview; it is shown only when the
    // chat has no preview yet.
    if (waitsForKeys(row) && state_->previews.contains(chatId)) co_return std::nullopt;
    preview = rowPreview(row, viewOf(chatId), chat, myId());
  }
  MadePreview made{chatId, std::move(preview.text), LastLine{seq, preview.type}};
  if (previewShown(*state_, chatId, made.text, made.line)) co_return std::nullopt;
  co_return made;
}

void MessengerClient::showPreviews(const std::vector<MadePreview>& made) {
  std::vector<const MadePreview*> fresh;
  for (const MadePreview& preview : made) {
    // Checked again at show time, because a preview made across awaits may already be stale or
    // duplicated.
    if (lastMessageSeq(preview.chatId) == preview.line.seq && !previewShown(*state_, preview.chatId, preview.text, preview.line)) fresh.push_back(&preview);
  }
  if (fresh.empty()) return;
  update([&](ClientState& state) {
    for (const MadePreview* preview : fresh) {
      state.previews[preview->chatId] = preview->text;
      state.lastLines[preview->chatId] = preview->line;
    }
  });
  Value kept = Value::object();
  // The whole previews map is kept, not just the changed entries.
  for (const auto& [id, text] : state_->previews) kept[id] = text;
  keepInBackground(kPreviewsKey, std::move(kept));
}

Task<void> MessengerClient::markRead(std::string chatId) {
  const Json chat = chatOf(chatId);
  if (!chat.is_object()) co_return;
  const View* view = viewOf(chatId);
  // Without a loaded view, the newest seq is 0, and only the unread mark can trigger a change.
  const std::int64_t newest = view ? newestSeq(*view) : 0;
  const std::int64_t readSeq = countField(chat, "read_seq");
  // Example: newest 12 and read_seq 10 read up to 12; newest 8 and read_seq 10 with marked_unread
  // read up to 10; without the mark, nothing is sent.
  if (newest <= readSeq && !flagField(chat, "marked_unread")) co_return;
  const std::int64_t seq = std::max(newest, readSeq);
  // The local state changes before the request, so the badge clears at once even while the call is
  // in flight.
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
  markListedRead(answer);
}

Task<void> MessengerClient::markSpaceRead(std::string spaceId) {
  const Answer answer = co_await deps_.api->markSpaceRead(spaceId);
  markListedRead(answer);
}

void MessengerClient::markListedRead(const Answer& answer) {
  std::vector<std::string> ids;
  const Json* list = answer ? &*answer : nullptr;
  // Accepts either an object carrying chat_ids or a bare array of ids; non-string entries are
  // skipped.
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
      // Chats not known locally are skipped; each known one is read up to its last_seq.
      putChatInto(state, readUpTo(chat->second, countField(chat->second, "last_seq")));
    }
  });
}

void MessengerClient::setMe(Json user) {
  // An empty id, or a record of another user, is ignored.
  if (textField(user, "id").empty() || textField(user, "id") != myId()) return;
  update([&](ClientState& state) { state.me = std::move(user); });
}

Task<void> MessengerClient::setKeepArchived(bool flag) {
  const Json change = {{"keep_archived", flag}};
  const Answer answer = co_await deps_.api->updateMe(change);
  update([&](ClientState& state) {
    // The answer replaces the user record only when it carries an id; otherwise, only the flag
    // changes locally.
    if (answer && answer->is_object() && !textField(*answer, "id").empty()) {
      state.me = *answer;
    } else if (state.me.is_object()) {
      state.me["keep_archived"] = flag;
    }
  });
}

}  // namespace velna::core

namespace velna::core {

void MessengerClient::showSpaces(std::vector<Space> spaces) {
  // An equal list makes no update, so listeners get no new snapshot.
  if (spaces == state_->spaces) return;
  update([&](ClientState& state) { state.spaces = std::move(spaces); });
}

Task<void> MessengerClient::rotateGroupKey(std::string chatId) { co_await deps_.crypto->rotate(std::move(chatId)); }

void MessengerClient::showUploads(std::map<std::string, View> rows) {
  update([&](ClientState& state) {
    std::map<std::string, SharedView> next;
    for (auto& [key, view] : rows) {
      const auto old = state.uploads.find(key);
      // An unchanged view keeps the same shared object; keys absent from `rows` are removed by
      // replacing the whole map.
      const bool same = old != state.uploads.end() && *old->second == view;
      next[key] = same ? old->second : std::make_shared<const View>(std::move(view));
    }
    state.uploads = std::move(next);
  });
}

}  // namespace velna::core
