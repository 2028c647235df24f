// Sending in MessengerClient: local echoes, the outbox, attempts with their
// timeout and backoff, flushing in per-conversation order, relations and
// deletions.
#include <algorithm>

#include "core/chats/answers.h"
#include "core/chats/client_id.h"
#include "core/chats/message_decoder.h"
#include "core/chats/messenger_client.h"
#include "core/chats/records.h"
#include "core/chats/send_rules.h"
#include "core/content/forwarding.h"
#include "core/content/validator.h"

namespace velna::core {
namespace {

Arg listArg(const Json& list) {
  // An empty or non-array list becomes no argument, so the field is left out of the request.
  if (!list.is_array() || list.empty()) return std::nullopt;
  return list;
}

// An empty string likewise becomes no argument.
Arg textArg(const std::string& text) { return text.empty() ? std::nullopt : Arg(Json(text)); }

std::vector<std::string> mentionsOf(const Json& content) {
  std::vector<std::string> ids;
  const std::string type = textField(content, "type");
  // Only text and media content carry mentions; non-string entries are dropped.
  if ((type != "text" && type != "media") || !content.contains("mentions") || !content["mentions"].is_array()) {
    return ids;
  }
  for (const Json& id : content["mentions"]) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

std::optional<OutboxItem> MessengerClient::buildItem(const std::string& chatId, const Json& content,
                                                     const SendOptions& options) const {
  // outboxKind gives nothing for content it cannot send, and then no item is built.
  std::optional<MessageKind> kind = outboxKind(content);
  if (!kind) return std::nullopt;
  OutboxItem item;
  item.chatId = chatId;
  // A given clientId is kept (retry reuses the echo's) so the new echo replaces the old one;
  // otherwise a fresh one is made.
  item.clientId = options.clientId.empty() ? randomUuid() : options.clientId;
  item.kind = *kind;
  item.content = content;
  item.threadRoot = options.threadRoot;
  item.queuedAt = deps_.clock->nowMs();
  // In a thread every kind but Notice goes as an ordinary message.
  if (!item.threadRoot.empty() && item.kind != MessageKind::Notice) item.kind = MessageKind::Message;
  // A vote relates to its poll and carries no mentions.
  if (item.kind == MessageKind::Vote) {
    item.relatesTo = textField(content, "poll_id");
  } else {
    item.mentions = options.mentions;
  }
  // A media message names the stored object it points at (a forward names
  // the original's instead, see forward).
  if (textField(content, "type") == "media" && content.contains("media")) {
    const std::string mediaKey = textField(content["media"], "key");
    if (!mediaKey.empty()) item.attachments = {mediaKey};
  }
  return item;
}

Json MessengerClient::makeEcho(const OutboxItem& item) const {
  // The "local:" id and seq 0 mark the row as an unsent echo; setEcho, queue, sendAll and retry
  // find it by these.
  Json echo = {{"id", "local:" + item.clientId},
               {"clientId", item.clientId},
               {"chatId", item.chatId},
               {"senderId", myId()},
               {"createdAt", isoTime(item.queuedAt)},
               {"seq", 0},
               {"kind", "message"},
               {"content", item.content},
               {"unverified", false},
               {"system", nullptr},
               {"edited", nullptr},
               {"editedFormat", nullptr},
               {"reactions", Json::object()},
               {"deleted", false},
               {"status", "sending"},
               {"expiresAt", nullptr},
               {"threadRoot", item.threadRoot.empty() ? Json(nullptr) : Json(item.threadRoot)},
               {"replyCount", 0},
               {"lastReplyAt", nullptr}};
  if (!item.forwarded.empty()) echo["forwardedFiles"] = item.forwarded;
  return echo;
}

void MessengerClient::changeView(const std::string& key, const std::function<void(View&)>& change) {
  // Does nothing while the view is not loaded; otherwise the change is applied to a copy and
  // stored through setView.
  if (!viewOf(key)) return;
  update([&](ClientState& state) {
    View next = *state.messages.at(key);
    change(next);
    setView(state, key, std::move(next));
  });
}

void MessengerClient::setEcho(const std::string& key, const std::string& clientId,
                              const std::function<void(View&, View::iterator)>& change) {
  changeView(key, [&](View& view) {
    const auto echo = std::find_if(view.begin(), view.end(), [&](const Json& row) {
      // Only a row with seq 0 matches, so a stored message with the same clientId is left alone.
      return countField(row, "seq") == 0 && textIs(row, "clientId", clientId);
    });
    if (echo != view.end()) change(view, echo);
  });
}

void MessengerClient::setEchoStatus(const OutboxItem& item, const char* status) {
  // Items that show no echo have no row to mark.
  if (!item.showsEcho()) return;
  setEcho(item.view(), item.clientId, [&](View&, View::iterator echo) { (*echo)["status"] = status; });
}

Task<void> MessengerClient::queue(OutboxItem item) {
  discarded_.erase(item.clientId);  // queued again under the same id
  if (item.showsEcho()) {
    changeView(item.view(), [&](View& view) {
      // An old echo with the same clientId is removed first, so a retried message shows once, at
      // the end of the view.
      std::erase_if(view, [&](const Json& row) {
        return countField(row, "seq") == 0 && textIs(row, "clientId", item.clientId);
      });
      view.push_back(makeEcho(item));
    });
  }
  // A failure to store the item is kept, the echo is marked failed, and the error is then raised
  // again to the caller.
  std::exception_ptr failure;
  try {
    co_await outbox_.put(item);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Nothing goes out that is not kept: the echo shows the failure.
  setEchoStatus(item, "failed");
  std::rethrow_exception(failure);
}

Task<SendOutcome> MessengerClient::send(std::string chatId, Json content, SendOptions options) {
  const std::string key = viewKey(chatId, options.threadRoot);
  const View* view = viewOf(key);
  const Json* known = nullptr;
  // A clientId already in the view makes this call a repeat: a stored row (seq above 0) answers
  // Sent, a running attempt is joined, and otherwise the answer is Queued while the outbox still
  // holds it and Refused if it does not.
  if (view && !options.clientId.empty()) {
    const auto found = std::find_if(view->begin(), view->end(),
                                    [&](const Json& row) { return textIs(row, "clientId", options.clientId); });
    if (found != view->end()) known = &*found;
  }
  if (known) {
    if (countField(*known, "seq") > 0) co_return SendOutcome::Sent;
    const auto running = attempts_.find(options.clientId);
    if (running != attempts_.end()) {
      const Deferred<SendOutcome> outcome = running->second;
      co_return co_await outcome;
    }
    co_return outbox_.contains(options.clientId) ? SendOutcome::Queued : SendOutcome::Refused;
  }
  std::optional<OutboxItem> item = buildItem(chatId, content, options);
  if (!item) co_return SendOutcome::Refused;  // content that is not valid never leaves
  co_return co_await queueAndAttempt(std::move(*item));
}

Task<SendOutcome> MessengerClient::queueAndAttempt(OutboxItem item) {
  // If queuing throws, no attempt is made and the error reaches the caller.
  co_await queue(item);
  co_return co_await attempt(std::move(item));
}

Task<SendOutcome> MessengerClient::attempt(OutboxItem item) {
  const std::string clientId = item.clientId;
  // Each clientId has at most one attempt at a time; later callers wait for the same Deferred.
  const auto running = attempts_.find(clientId);
  if (running != attempts_.end()) {
    const Deferred<SendOutcome> outcome = running->second;
    co_return co_await outcome;
  }
  Deferred<SendOutcome> outcome;
  attempts_.emplace(clientId, outcome);
  SendOutcome result = SendOutcome::Queued;
  try {
    result = co_await attemptOnce(std::move(item));
  } catch (const std::exception&) {
    // Any error escaping attemptOnce leaves the item queued.
    result = SendOutcome::Queued;
  }
  // The entry is removed before resolving, so a caller woken by the result can start a new
  // attempt; settled_ records the result only for ids sendAll is watching.
  attempts_.erase(clientId);
  if (const auto watched = settled_.find(clientId); watched != settled_.end()) watched->second = result;
  outcome.resolve(result);
  co_return result;
}

Task<SendOutcome> MessengerClient::attemptOnce(OutboxItem item) {
  // A stopped client keeps the item in the outbox; a discarded one refuses it.
  if (stopped_) co_return SendOutcome::Queued;
  if (discarded_.contains(item.clientId)) co_return SendOutcome::Refused;
  const CancellationSource discard;
  // Registered so discardUnsent can cancel this attempt; the guard removes it however the attempt
  // ends.
  inFlight_.insert_or_assign(item.clientId, discard);
  const LockGuard done([this, clientId = item.clientId] { inFlight_.erase(clientId); });
  std::optional<int> status;
  try {
    const CancellationToken discarding = discard.token();
    co_await post(item, discarding);
    misses_ = 0;
    co_return SendOutcome::Sent;
  } catch (const ApiError& error) {
    status = error.status;
  } catch (const std::exception&) {
    // No answer, a timeout or an unreadable one: try again later.
  }
  // A discard during the request is reported as Refused, whatever the error was.
  if (discard.cancelled()) co_return SendOutcome::Refused;
  // A rejection is final: the item leaves the outbox and its echo shows failed.
  if (status && isRejection(*status)) {
    co_await outbox_.remove(item.clientId);
    setEchoStatus(item, "failed");
    co_return SendOutcome::Refused;
  }
  // A rejected token waits for its account to sign in again: the next
  // client's first flush sends it, so retrying here would only be refused.
  if (status == 401) co_return SendOutcome::Queued;
  const bool online = state_->connection == "online";
  // The echo turns failed only while online and after the item has waited longer than
  // kShowFailedAfter, so an offline queue keeps showing "sending"; it stays in the outbox and is
  // retried.
  if (online && deps_.clock->nowMs() - item.queuedAt > kShowFailedAfter.count()) setEchoStatus(item, "failed");
  ++misses_;
  scheduleRetry();
  co_return SendOutcome::Queued;
}

Task<Json> MessengerClient::chatForSending(std::string chatId) {
  Json chat = chatOf(chatId);
  // For example, 2 listed members with member_count 5 is partial and forces a refetch before
  // encrypting.
  const bool partial = chat.is_object() && chat.contains("members") &&
                       static_cast<std::int64_t>(chat["members"].size()) < countField(chat, "member_count");
  // Until this run's chat list has come, the members are the ones kept at the
  // last run: someone removed since must not be given the next key.
  const bool kept = !state_->chatsFresh;
  if (!chat.is_object() || !chat.contains("members") || partial || kept) {
    co_await refreshChat(chatId);
    chat = chatOf(chatId);
  }
  if (!chat.is_object()) throw ApiError(404, "chat gone", std::nullopt, false, std::nullopt);
  co_return chat;
}

Task<void> MessengerClient::post(OutboxItem item, CancellationToken discarded) {
  CancellationSource request;
  CancellationSource timer;
  // The loop's own timer: the timeout guards the transfer, not the schedule.
  spawn([](CancellationSource abandon, CancellationToken until) -> Task<void> {
    try {
      co_await sleepFor(kSendTimeout, until);
      abandon.cancel();
    } catch (const Cancelled&) {
    }
  }(request, timer.token()));
  const LockGuard disarm([timer]() mutable { timer.cancel(); });
  // A discard cancels the request too; forget unregisters the callback on exit.
  const std::size_t stopping = discarded.onCancel([request]() mutable { request.cancel(); });
  const LockGuard forget([discarded, stopping] { discarded.remove(stopping); });

  const Json chat = co_await chatForSending(item.chatId);
  const Json envelope = co_await deps_.crypto->encrypt(chat, item.content);
  // Refetching and encrypting can take long enough for the timeout or a discard to fire; this
  // stops before the request is made.
  request.token().throwIfCancelled();

  const bool threaded = item.showsEcho();
  const Arg clientIdArg = Json(item.clientId);
  const Arg kindArg = Json(std::string(kindName(item.kind)));
  const Arg envelopeArg = envelope;
  const Arg relatesTo = textArg(item.relatesTo);
  // The thread root is sent only for items that show an echo.
  const Arg threadRoot = threaded ? textArg(item.threadRoot) : std::nullopt;
  const Arg mentions = listArg(item.mentions);
  const Arg attachments = listArg(item.attachments);
  const Arg forwarded = listArg(item.forwarded);
  // Call content is sent with the silent flag; everything else omits it.
  const Arg silent = textField(item.content, "type") == "call" ? Arg(Json(true)) : std::nullopt;
  const RequestOptions options{.signal = request.token()};
  const Answer answer = co_await deps_.api->sendMessage(item.chatId, clientIdArg, kindArg, envelopeArg, relatesTo,
                                                        threadRoot, mentions, attachments, forwarded, silent, options);
  auto message = recordIn(answer, "message", readStoredMessage);
  // The item leaves the outbox once the service has answered, before the discard check.
  co_await outbox_.remove(item.clientId);
  if (discarded.cancelled()) {
    // Discarded while the service was taking it: it is taken back at once.
    if (message) co_await deps_.api->deleteMessage(item.chatId, textField(*message, "id"));
    throw Cancelled();
  }
  if (stopped_) co_return;

  const std::string key = item.view();
  // The stored message is merged only when it belongs to this chat and its view is loaded.
  if (message && textField(*message, "chat_id") == item.chatId) {
    moveRowOn(*message);
    if (viewOf(key)) {
      std::vector<Json> batch{std::move(*message)};
      co_await mergeFetched(key, std::move(batch));
    }
  }
  if (!item.threadRoot.empty()) showOwnReply(item.chatId, item.threadRoot);
}

void MessengerClient::scheduleRetry() {
  // One timer at a time: a second call while armed does nothing.
  if (stopped_ || retryArmed_) return;
  retryArmed_ = true;
  // The first miss uses retryDelay(0), the second retryDelay(1), and so on.
  const auto delay = retryDelay(misses_ > 0 ? misses_ - 1 : 0);
  // The captured shared pointer keeps the client alive until the timer fires; the token comes from
  // retryTimer_ so networkOnline can cancel it.
  spawn(withCaptures([self = shared_from_this(), delay, token = retryTimer_.token()]() -> Task<void> {
    try {
      co_await self->deps_.clock->sleep(delay, token);
    } catch (const Cancelled&) {
      co_return;
    }
    // Cleared before flushing so that misses in that pass can arm the next timer.
    self->retryArmed_ = false;
    co_await self->flush();
  }));
}

void MessengerClient::networkOnline() {
  if (stopped_) return;
  // A cancelled source stays cancelled, so a new one is needed or the next timer's token would
  // already be cancelled.
  retryTimer_.cancel();
  retryTimer_ = CancellationSource();
  retryArmed_ = false;
  // Backoff starts again from the shortest delay.
  misses_ = 0;
  runDetached([](std::shared_ptr<MessengerClient> self) { return self->flush(); });
}

Task<void> MessengerClient::flush() {
  if (stopped_) co_return;
  std::vector<OutboxItem> items;
  try {
    items = co_await outbox_.items();
  } catch (const std::exception&) {
    // Not readable yet (its key locked away): what it holds waits for a
    // later pass, never for nothing.
    ++misses_;
    scheduleRetry();
    co_return;
  }
  // When deviceConfirmed is set and answers false, nothing is sent and the pass is tried later.
  if (items.empty()) co_return;
  if (deps_.deviceConfirmed && !deps_.deviceConfirmed()) {
    scheduleRetry();
    co_return;
  }
  // Keeps order per conversation: view A with a1, a2 and view B with b1; if a1 comes back Queued,
  // a2 waits for a later pass while b1 is still tried.
  std::set<std::string> blocked;  // views with an item left waiting in this pass
  for (OutboxItem& item : items) {
    if (stopped_) co_return;
    const std::string key = item.view();
    // Items sent or discarded since the outbox was read are skipped.
    if (blocked.contains(key) || !outbox_.contains(item.clientId)) continue;
    const SendOutcome result = co_await attempt(std::move(item));
    // A Refused item does not hold back the ones after it.
    if (result == SendOutcome::Queued) blocked.insert(key);
  }
}

Task<std::vector<SendOutcome>> MessengerClient::sendAll(std::string chatId, std::vector<Json> contents) {
  // Content that is not valid never leaves.
  std::vector<SendOutcome> answers(contents.size(), SendOutcome::Refused);
  std::vector<std::pair<std::size_t, OutboxItem>> items;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // Each item keeps its index, so answers follow the order of contents even when some are
    // skipped.
    std::optional<OutboxItem> item = buildItem(chatId, contents[i], {});
    if (item) items.emplace_back(i, std::move(*item));
  }
  // A flush that runs meanwhile (a connection coming up) may deliver some of
  // these before this loop reaches them.
  for (const auto& [index, item] : items) settled_.emplace(item.clientId, std::nullopt);
  const LockGuard forget([this, items] {
    for (const auto& [index, item] : items) settled_.erase(item.clientId);
  });
  for (const auto& [index, item] : items) {
    // All items are queued, and their echoes shown in order, before any is attempted.
    co_await queue(item);
    answers[index] = SendOutcome::Queued;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& [index, item] = items[i];
    // The value is empty if no attempt has finished yet; only Sent or Refused is final, anything
    // else is attempted here.
    std::optional<SendOutcome> result = settled_.at(item.clientId);
    if (result != SendOutcome::Sent && result != SendOutcome::Refused) result = co_await attempt(item);
    answers[index] = *result;
    if (result == SendOutcome::Sent) continue;
    const View* view = viewOf(item.view());
    const Json* echo = view ? findRow(*view, "local:" + item.clientId) : nullptr;
    // Sending stops at the first item not sent; when its echo shows failed, the later echoes are
    // marked failed too, while they stay in the outbox and answer Queued.
    if (echo && textField(*echo, "status") == "failed") {
      for (std::size_t later = i + 1; later < items.size(); ++later) setEchoStatus(items[later].second, "failed");
    }
    break;
  }
  co_return answers;
}

Task<void> MessengerClient::forward(Json message, std::vector<std::string> chatIds, std::string note) {
  // Content that does not validate cannot be forwarded and throws.
  const std::optional<Content> original = validateContent(message.contains("content") ? message["content"] : Json());
  if (!original) throw ContentError(std::string(kCannotForward));
  std::optional<EditState> edit;
  // An edited message is forwarded with its edited text and format.
  if (message.contains("edited") && message["edited"].is_string()) {
    edit = EditState{message["edited"].get<std::string>(),
                     textField(message, "editedFormat") == "md" ? TextFormat::Markdown : TextFormat::Plain};
  }
  const Json content = toJson(forwardedContent(*original, edit));
  const auto* media = std::get_if<MediaContent>(&*original);
  for (const std::string& chatId : chatIds) {
    std::optional<OutboxItem> item = buildItem(chatId, content, {});
    // A chat whose item cannot be built is skipped; the others still get the forward.
    if (!item) continue;
    if (media) {
      // Media names the original's stored object and message, and drops its own attachment, as
      // buildItem added the key from content.
      item->forwarded = Json::array({{{"key", media->media.key}, {"message_id", textField(message, "id")}}});
      item->attachments.clear();
    }
    co_await queueAndAttempt(std::move(*item));
    // The note follows each forward as a separate plain text message.
    if (note.empty()) continue;
    const Json text = {{"type", "text"}, {"body", note}};
    const SendOptions plain;
    co_await send(chatId, text, plain);
  }
}

Task<SendOutcome> MessengerClient::retry(std::string chatId, std::string clientId, std::string threadRoot) {
  const View* view = viewOf(viewKey(chatId, threadRoot));
  const Json* echo = view ? findRow(*view, "local:" + clientId) : nullptr;
  // Only an echo that still holds its content can be sent again.
  if (!echo || !echo->contains("content") || echo->at("content").is_null()) co_return SendOutcome::Refused;
  const Json content = echo->at("content");
  // Reusing the clientId makes queue replace the old echo instead of adding one.
  const SendOptions options{.clientId = clientId, .threadRoot = threadRoot, .mentions = mentionsOf(content)};
  std::optional<OutboxItem> item = buildItem(chatId, content, options);
  if (!item) co_return SendOutcome::Refused;
  if (echo->contains("forwardedFiles") && echo->at("forwardedFiles").is_array()) {
    item->forwarded = echo->at("forwardedFiles");
    item->attachments.clear();
  }
  // The echo shows "sending" again before the new attempt.
  setEchoStatus(*item, "sending");
  co_return co_await queueAndAttempt(std::move(*item));
}

// Cancels an attempt in flight too: a discarded message never goes out.
Task<void> MessengerClient::discardUnsent(std::string chatId, std::string clientId, std::string threadRoot) {
  // Marked first, so an attempt that starts later refuses the item at once.
  discarded_.insert(clientId);
  if (const auto sending = inFlight_.find(clientId); sending != inFlight_.end()) {
    CancellationSource calledOff = sending->second;
    calledOff.cancel();
  }
  // The echo is removed from the view and the item from the outbox.
  setEcho(viewKey(chatId, threadRoot), clientId, [](View& view, View::iterator echo) { view.erase(echo); });
  co_await outbox_.remove(clientId);
}

void MessengerClient::typing(const std::string& chatId, bool active) {
  if (link_ && !stopped_) link_->sendTyping(chatId, active);
}

Task<void> MessengerClient::prepareToSend(std::string chatId) {
  const std::int64_t now = deps_.clock->nowMs();
  const auto last = preparedAt_.find(chatId);
  // The time is recorded before preparing, so calls within kPrepareInterval return at once even
  // while the first is still running or if it fails.
  if (last != preparedAt_.end() && now - last->second < kPrepareInterval.count()) co_return;
  preparedAt_[chatId] = now;
  const Json chat = co_await chatForSending(chatId);
  co_await deps_.crypto->prepare(chat);
}

std::string MessengerClient::viewHolding(const std::string& chatId, const std::string& messageId) const {
  for (const auto& [key, view] : state_->messages) {
    // Returns the first view of this chat holding the message, else the chat's main view, whose
    // key is the chat id.
    if (chatOfView(key) == chatId && findRow(*view, messageId)) return key;
  }
  return chatId;
}

Task<SendOutcome> MessengerClient::sendRelation(std::string chatId, std::string messageId, Json content,
                                                MessageKind kind, std::vector<std::string> mentions) {
  const std::string key = viewHolding(chatId, messageId);
  // A thread view's key carries its root after '#': "c1#r9" gives root "r9".
  const auto hash = key.find('#');
  OutboxItem item;
  item.chatId = chatId;
  item.clientId = randomUuid();
  item.kind = kind;
  item.content = std::move(content);
  item.relatesTo = messageId;
  item.mentions = std::move(mentions);
  if (hash != std::string::npos) item.threadRoot = key.substr(hash + 1);
  item.queuedAt = deps_.clock->nowMs();
  co_return co_await queueAndAttempt(std::move(item));
}

Task<SendOutcome> MessengerClient::react(std::string chatId, std::string messageId, std::string key, Reaction change) {
  Json content = {{"type", "reaction"}, {"key", key}, {"remove", change == Reaction::Remove}};
  std::vector<std::string> noMentions;
  co_return co_await sendRelation(std::move(chatId), std::move(messageId), std::move(content), MessageKind::Reaction,
                                  std::move(noMentions));
}

Task<SendOutcome> MessengerClient::edit(std::string chatId, std::string messageId, std::string body,
                                        std::optional<std::string> format, std::vector<std::string> mentions) {
  Json content = {{"type", "edit"}, {"body", body}};
  if (format) content["format"] = *format;
  if (!mentions.empty()) content["mentions"] = mentions;
  // The size check applies only when the content validates, and it may throw before anything is
  // queued.
  if (const std::optional<Content> valid = validateContent(content)) requireSendableSize(*valid);
  co_return co_await sendRelation(std::move(chatId), std::move(messageId), std::move(content), MessageKind::Edit,
                                  std::move(mentions));
}

Task<MessengerClient::DeleteOutcome> MessengerClient::deleteEach(std::string chatId, std::vector<std::string> ids) {
  DeleteOutcome outcome;
  // Every id is tried even after a failure; a 404 counts as deleted and as missing, and only the
  // first other error is kept.
  for (const std::string& id : ids) {
    try {
      co_await deps_.api->deleteMessage(chatId, id);
      outcome.deleted.insert(id);
    } catch (const ApiError& error) {
      if (error.status == 404) {
        outcome.deleted.insert(id);
        outcome.missing.insert(id);
      } else if (!outcome.failure) {
        outcome.failure = std::current_exception();
      }
    } catch (const std::exception&) {
      if (!outcome.failure) outcome.failure = std::current_exception();
    }
  }
  co_return outcome;
}

Task<void> MessengerClient::syncViewsOf(std::string chatId, std::set<std::string> ids) {
  // The main view is always synchronised, plus each view holding one of the ids; the set keeps
  // each view to one pass.
  std::set<std::string> keys{chatId};
  for (const std::string& id : ids) keys.insert(viewHolding(chatId, id));
  for (const std::string& key : keys) {
    const auto hash = key.find('#');
    std::string root = hash == std::string::npos ? std::string() : key.substr(hash + 1);
    std::string chat = chatId;
    co_await synchronise(std::move(chat), std::move(root));
  }
}

Task<void> MessengerClient::deleteMessage(std::string chatId, std::string messageId) {
  std::vector<std::string> ids{std::move(messageId)};
  co_await deleteAndSync(std::move(chatId), std::move(ids), DropRows::WhenSynchronised);
}

Task<void> MessengerClient::deleteMessages(std::string chatId, std::vector<std::string> ids) {
  co_await deleteAndSync(std::move(chatId), std::move(ids), DropRows::AtOnce);
}

Task<void> MessengerClient::deleteForEveryone(std::string chatId, std::vector<std::string> ids) {
  co_await deleteAndSync(std::move(chatId), std::move(ids), DropRows::WhenSynchronised);
}

Task<void> MessengerClient::deleteAndSync(std::string chatId, std::vector<std::string> ids, DropRows drop) {
  const DeleteOutcome outcome = co_await deleteEach(chatId, ids);
  // The service no longer has what answered 404, so no deletion will come
  // back for it; it goes from the views now.
  dropRows(chatId, drop == DropRows::AtOnce ? outcome.deleted : outcome.missing);
  const std::set<std::string> idSet(ids.begin(), ids.end());
  // Views are synchronised even after a failure; the first error is raised afterwards.
  co_await syncViewsOf(chatId, idSet);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

Task<void> MessengerClient::hideMessages(std::string chatId, std::vector<std::string> ids) {
  const Json messageIds = ids;
  co_await deps_.api->hideMessages(chatId, messageIds);
  // Rows go only after the service accepts; the chat is then fetched again.
  dropRows(chatId, std::set<std::string>(ids.begin(), ids.end()));
  co_await refreshChat(chatId);
}

Task<Answer> MessengerClient::messageInfo(std::string chatId, std::string messageId) {
  co_return co_await deps_.api->messageInfo(chatId, messageId);
}

}  // namespace velna::core
