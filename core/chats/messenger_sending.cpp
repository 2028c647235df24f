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

constexpr const char* kSent = "sent";
constexpr const char* kRejected = "rejected";
constexpr const char* kWaiting = "waiting";

// What `send` answers for an attempt's outcome.
std::string sendAnswer(const std::string& outcome) {
  if (outcome == kSent) return "sent";
  if (outcome == kRejected) return "refused";
  return "queued";
}

bool hasEcho(const Json& item) {
  const std::string kind = textField(item, "kind");
  return kind == "message" || kind == "notice";
}

std::string itemView(const Json& item) { return viewKey(textField(item, "chatId"), textField(item, "threadRoot")); }

Arg listArg(const Json& item, const char* field) {
  if (!item.contains(field) || !item[field].is_array() || item[field].empty()) return std::nullopt;
  return item[field];
}

Arg textArg(const Json& item, const char* field) {
  const std::string text = textField(item, field);
  return text.empty() ? std::nullopt : Arg(Json(text));
}

Json mentionsOf(const Json& content) {
  const std::string type = textField(content, "type");
  if ((type == "text" || type == "media") && content.contains("mentions") && content["mentions"].is_array()) {
    return content["mentions"];
  }
  return Json::array();
}

}  // namespace

Json MessengerClient::buildItem(const std::string& chatId, const Json& content, const SendOptions& options) const {
  std::string kind = outboxKind(content);
  if (kind.empty()) return nullptr;
  Json item = {{"chatId", chatId},
               {"clientId", options.clientId.empty() ? randomUuid() : options.clientId},
               {"content", content},
               {"queuedAt", deps_.clock->nowMs()}};
  if (!options.threadRoot.empty()) {
    kind = kind == "notice" ? "notice" : "message";
    item["threadRoot"] = options.threadRoot;
  }
  if (kind == "vote") item["relatesTo"] = textField(content, "poll_id");
  item["kind"] = kind;
  if (kind != "vote") item["mentions"] = options.mentions;
  return item;
}

Json MessengerClient::makeEcho(const Json& item, std::int64_t at) const {
  Json echo = {{"id", "local:" + textField(item, "clientId")},
               {"clientId", textField(item, "clientId")},
               {"chatId", textField(item, "chatId")},
               {"senderId", myId()},
               {"createdAt", isoTime(at)},
               {"seq", 0},
               {"kind", "message"},
               {"content", item.contains("content") ? item["content"] : Json(nullptr)},
               {"unverified", false},
               {"system", nullptr},
               {"edited", nullptr},
               {"editedFormat", nullptr},
               {"reactions", Json::object()},
               {"deleted", false},
               {"status", "sending"},
               {"expiresAt", nullptr},
               {"threadRoot", item.contains("threadRoot") ? item["threadRoot"] : Json(nullptr)},
               {"replyCount", 0},
               {"lastReplyAt", nullptr}};
  if (item.contains("forwarded")) echo["forwardedFiles"] = item["forwarded"];
  return echo;
}

void MessengerClient::changeView(const std::string& key, const std::function<void(View&)>& change) {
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
      return countField(row, "seq") == 0 && textIs(row, "clientId", clientId);
    });
    if (echo != view.end()) change(view, echo);
  });
}

void MessengerClient::setEchoStatus(const Json& item, const char* status) {
  if (!hasEcho(item)) return;
  setEcho(itemView(item), textField(item, "clientId"), [&](View&, View::iterator echo) { (*echo)["status"] = status; });
}

Task<void> MessengerClient::queue(Json item) {
  if (hasEcho(item)) {
    const std::string clientId = textField(item, "clientId");
    changeView(itemView(item), [&](View& view) {
      std::erase_if(view, [&](const Json& row) {
        return countField(row, "seq") == 0 && textIs(row, "clientId", clientId);
      });
      view.push_back(makeEcho(item, countField(item, "queuedAt")));
    });
  }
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

Task<std::string> MessengerClient::send(std::string chatId, Json content, SendOptions options) {
  const std::string key = viewKey(chatId, options.threadRoot);
  const View* view = viewOf(key);
  const Json* known = nullptr;
  if (view && !options.clientId.empty()) {
    const auto found = std::find_if(view->begin(), view->end(),
                                    [&](const Json& row) { return textIs(row, "clientId", options.clientId); });
    if (found != view->end()) known = &*found;
  }
  if (known) {
    if (countField(*known, "seq") > 0) co_return "sent";
    const auto running = attempts_.find(options.clientId);
    if (running != attempts_.end()) {
      const Deferred<std::string> outcome = running->second;
      const std::string result = co_await outcome;
      co_return sendAnswer(result);
    }
    co_return outbox_.contains(options.clientId) ? "queued" : "refused";
  }
  Json item = buildItem(chatId, content, options);
  if (item.is_null()) co_return "refused";  // content that is not valid never leaves
  const std::string result = co_await queueAndAttempt(std::move(item));
  co_return sendAnswer(result);
}

Task<std::string> MessengerClient::queueAndAttempt(Json item) {
  co_await queue(item);
  co_return co_await attempt(std::move(item));
}

Task<std::string> MessengerClient::attempt(Json item) {
  const std::string clientId = textField(item, "clientId");
  const auto running = attempts_.find(clientId);
  if (running != attempts_.end()) {
    const Deferred<std::string> outcome = running->second;
    co_return co_await outcome;
  }
  Deferred<std::string> outcome;
  attempts_.emplace(clientId, outcome);
  std::string result = kWaiting;
  try {
    result = co_await attemptOnce(std::move(item));
  } catch (const std::exception&) {
    result = kWaiting;
  }
  attempts_.erase(clientId);
  if (const auto watched = settled_.find(clientId); watched != settled_.end()) watched->second = result;
  outcome.resolve(result);
  co_return result;
}

Task<std::string> MessengerClient::attemptOnce(Json item) {
  if (stopped_) co_return kWaiting;
  const std::string clientId = textField(item, "clientId");
  bool rejected = false;
  try {
    co_await post(item);
    misses_ = 0;
    co_return kSent;
  } catch (const ApiError& error) {
    rejected = isRejection(error.status);
  } catch (const std::exception&) {
    // No answer, a timeout or an unreadable one: try again later.
  }
  if (rejected) {
    co_await outbox_.remove(clientId);
    setEchoStatus(item, "failed");
    co_return kRejected;
  }
  const bool online = state_->connection == "online";
  if (online && deps_.clock->nowMs() - countField(item, "queuedAt") > kShowFailedAfter.count()) {
    setEchoStatus(item, "failed");
  }
  ++misses_;
  scheduleRetry();
  co_return kWaiting;
}

Task<Json> MessengerClient::chatForSending(std::string chatId) {
  Json chat = chatOf(chatId);
  const bool partial = chat.is_object() && chat.contains("members") &&
                       static_cast<std::int64_t>(chat["members"].size()) < countField(chat, "member_count");
  if (!chat.is_object() || !chat.contains("members") || partial) {
    co_await refreshChat(chatId);
    chat = chatOf(chatId);
  }
  if (!chat.is_object()) throw ApiError(404, "chat gone", std::nullopt, false, std::nullopt);
  co_return chat;
}

Task<void> MessengerClient::post(Json item) {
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

  const std::string chatId = textField(item, "chatId");
  const std::string clientId = textField(item, "clientId");
  const std::string kind = textField(item, "kind");
  const Json chat = co_await chatForSending(chatId);
  const Json envelope = co_await deps_.crypto->encrypt(chat, item["content"]);
  request.token().throwIfCancelled();

  const bool threaded = kind == "message" || kind == "notice";
  const Arg clientIdArg = Json(clientId);
  const Arg kindArg = Json(kind);
  const Arg envelopeArg = envelope;
  const Arg relatesTo = textArg(item, "relatesTo");
  const Arg threadRoot = threaded ? textArg(item, "threadRoot") : std::nullopt;
  const Arg mentions = listArg(item, "mentions");
  const Arg attachments = listArg(item, "attachments");
  const Arg forwarded = listArg(item, "forwarded");
  const Arg silent = textField(item["content"], "type") == "call" ? Arg(Json(true)) : std::nullopt;
  const RequestOptions options{.signal = request.token()};
  const Answer answer = co_await deps_.api->sendMessage(chatId, clientIdArg, kindArg, envelopeArg, relatesTo, threadRoot,
                                                        mentions, attachments, forwarded, silent, options);
  co_await outbox_.remove(clientId);
  if (stopped_) co_return;

  const std::string key = itemView(item);
  auto message = recordIn(answer, "message", readStoredMessage);
  if (message && textField(*message, "chat_id") == chatId) {
    moveRowOn(*message);
    if (viewOf(key)) {
      std::vector<Json> batch{std::move(*message)};
      co_await mergeFetched(key, std::move(batch));
    }
  }
  const std::string root = textField(item, "threadRoot");
  const View* thread = root.empty() ? nullptr : viewOf(key);
  if (!thread || !viewOf(chatId)) co_return;
  const auto replies = std::count_if(thread->begin(), thread->end(), [](const Json& row) {
    return countField(row, "seq") > 0 && textField(row["content"], "type") != "notice";
  });
  changeView(chatId, [&](View& view) {
    for (Json& row : view) {
      if (textIs(row, "id", root) && countField(row, "replyCount") < replies) row["replyCount"] = replies;
    }
  });
}

void MessengerClient::scheduleRetry() {
  if (stopped_ || retryArmed_) return;
  retryArmed_ = true;
  const auto delay = retryDelay(misses_ > 0 ? misses_ - 1 : 0);
  spawn(withCaptures([self = shared_from_this(), delay, token = retryTimer_.token()]() -> Task<void> {
    try {
      co_await self->deps_.clock->sleep(delay, token);
    } catch (const Cancelled&) {
      co_return;
    }
    self->retryArmed_ = false;
    co_await self->flush();
  }));
}

void MessengerClient::networkOnline() {
  if (stopped_) return;
  retryTimer_.cancel();
  retryTimer_ = CancellationSource();
  retryArmed_ = false;
  misses_ = 0;
  runDetached([](std::shared_ptr<MessengerClient> self) { return self->flush(); });
}

Task<void> MessengerClient::flush() {
  if (stopped_) co_return;
  const std::vector<Json> items = co_await outbox_.items();
  if (items.empty()) co_return;
  if (deps_.deviceConfirmed && !deps_.deviceConfirmed()) {
    scheduleRetry();
    co_return;
  }
  std::set<std::string> blocked;  // views with an item left waiting in this pass
  for (const Json& item : items) {
    if (stopped_) co_return;
    const std::string key = itemView(item);
    if (blocked.contains(key) || !outbox_.contains(textField(item, "clientId"))) continue;
    const std::string result = co_await attempt(item);
    if (result == kWaiting) blocked.insert(key);
  }
}

Task<std::vector<std::string>> MessengerClient::sendAll(std::string chatId, std::vector<Json> contents) {
  std::vector<std::string> answers(contents.size(), "refused");  // content that is not valid never leaves
  std::vector<std::pair<std::size_t, Json>> items;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    Json item = buildItem(chatId, contents[i], {});
    if (!item.is_null()) items.emplace_back(i, std::move(item));
  }
  // A flush that runs meanwhile (a connection coming up) may deliver some of
  // these before this loop reaches them.
  for (const auto& [index, item] : items) settled_.emplace(textField(item, "clientId"), std::string());
  const LockGuard forget([this, items] {
    for (const auto& [index, item] : items) settled_.erase(textField(item, "clientId"));
  });
  for (const auto& [index, item] : items) {
    co_await queue(item);
    answers[index] = "queued";
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& [index, item] = items[i];
    std::string result = settled_.at(textField(item, "clientId"));
    if (result != kSent && result != kRejected) result = co_await attempt(item);
    answers[index] = sendAnswer(result);
    if (result == kSent) continue;
    const View* view = viewOf(itemView(item));
    const Json* echo = view ? findRow(*view, "local:" + textField(item, "clientId")) : nullptr;
    if (echo && textField(*echo, "status") == "failed") {
      for (std::size_t later = i + 1; later < items.size(); ++later) setEchoStatus(items[later].second, "failed");
    }
    break;
  }
  co_return answers;
}

Task<void> MessengerClient::forward(Json message, std::vector<std::string> chatIds, std::string note) {
  const std::optional<Content> original = validateContent(message.contains("content") ? message["content"] : Json());
  if (!original) throw ContentError(std::string(kCannotForward));
  std::optional<EditState> edit;
  if (message.contains("edited") && message["edited"].is_string()) {
    edit = EditState{message["edited"].get<std::string>(),
                     textField(message, "editedFormat") == "md" ? TextFormat::Markdown : TextFormat::Plain};
  }
  const Json content = toJson(forwardedContent(*original, edit));
  const auto* media = std::get_if<MediaContent>(&*original);
  for (const std::string& chatId : chatIds) {
    Json item = buildItem(chatId, content, {});
    if (item.is_null()) continue;
    if (media) item["forwarded"] = Json::array({{{"key", media->media.key}, {"message_id", textField(message, "id")}}});
    co_await queueAndAttempt(std::move(item));
    if (note.empty()) continue;
    const Json text = {{"type", "text"}, {"body", note}};
    const SendOptions plain;
    co_await send(chatId, text, plain);
  }
}

Task<std::string> MessengerClient::retry(std::string chatId, std::string clientId, std::string threadRoot) {
  const std::string key = viewKey(chatId, threadRoot);
  const View* view = viewOf(key);
  const Json* echo = view ? findRow(*view, "local:" + clientId) : nullptr;
  if (!echo || !echo->contains("content") || echo->at("content").is_null()) co_return "refused";
  const Json content = echo->at("content");
  SendOptions options{.clientId = clientId, .threadRoot = threadRoot, .mentions = {}};
  for (const Json& id : mentionsOf(content)) {
    if (id.is_string()) options.mentions.push_back(id.get<std::string>());
  }
  Json item = buildItem(chatId, content, options);
  if (item.is_null()) co_return "refused";
  if (echo->contains("forwardedFiles")) {
    item["forwarded"] = echo->at("forwardedFiles");
  } else if (textField(content, "type") == "media") {
    const std::string mediaKey = textField(content["media"], "key");
    if (!mediaKey.empty()) item["attachments"] = Json::array({mediaKey});
  }
  setEchoStatus(item, "sending");
  const std::string result = co_await queueAndAttempt(std::move(item));
  co_return sendAnswer(result);
}

Task<void> MessengerClient::discardUnsent(std::string chatId, std::string clientId, std::string threadRoot) {
  co_await outbox_.remove(clientId);
  setEcho(viewKey(chatId, threadRoot), clientId, [](View& view, View::iterator echo) { view.erase(echo); });
}

void MessengerClient::typing(const std::string& chatId, bool active) {
  if (link_ && !stopped_) link_->sendTyping(chatId, active);
}

Task<void> MessengerClient::prepareToSend(std::string chatId) {
  const std::int64_t now = deps_.clock->nowMs();
  const auto last = preparedAt_.find(chatId);
  if (last != preparedAt_.end() && now - last->second < kPrepareInterval.count()) co_return;
  preparedAt_[chatId] = now;
  const Json chat = co_await chatForSending(chatId);
  co_await deps_.crypto->prepare(chat);
}

std::string MessengerClient::viewHolding(const std::string& chatId, const std::string& messageId) const {
  for (const auto& [key, view] : state_->messages) {
    if (chatOfView(key) == chatId && findRow(*view, messageId)) return key;
  }
  return chatId;
}

Task<std::string> MessengerClient::sendRelation(std::string chatId, std::string messageId, Json content, std::string kind,
                                                std::vector<std::string> mentions) {
  const std::string key = viewHolding(chatId, messageId);
  const auto hash = key.find('#');
  Json item = {{"chatId", chatId},      {"clientId", randomUuid()}, {"kind", kind},
               {"content", content},    {"relatesTo", messageId},   {"mentions", mentions},
               {"queuedAt", deps_.clock->nowMs()}};
  if (hash != std::string::npos) item["threadRoot"] = key.substr(hash + 1);
  const std::string result = co_await queueAndAttempt(std::move(item));
  co_return sendAnswer(result);
}

Task<std::string> MessengerClient::react(std::string chatId, std::string messageId, std::string key, bool remove) {
  Json content = {{"type", "reaction"}, {"key", key}, {"remove", remove}};
  std::string kind = "reaction";
  std::vector<std::string> noMentions;
  co_return co_await sendRelation(std::move(chatId), std::move(messageId), std::move(content), std::move(kind),
                                  std::move(noMentions));
}

Task<std::string> MessengerClient::edit(std::string chatId, std::string messageId, std::string body,
                                        std::optional<std::string> format, std::vector<std::string> mentions) {
  Json content = {{"type", "edit"}, {"body", body}};
  if (format) content["format"] = *format;
  if (!mentions.empty()) content["mentions"] = mentions;
  std::string kind = "edit";
  co_return co_await sendRelation(std::move(chatId), std::move(messageId), std::move(content), std::move(kind),
                                  std::move(mentions));
}

Task<MessengerClient::DeleteOutcome> MessengerClient::deleteEach(std::string chatId, std::vector<std::string> ids) {
  DeleteOutcome outcome;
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
  co_await deleteAndSync(std::move(chatId), std::move(ids), false);
}

Task<void> MessengerClient::deleteMessages(std::string chatId, std::vector<std::string> ids) {
  co_await deleteAndSync(std::move(chatId), std::move(ids), true);
}

Task<void> MessengerClient::deleteForEveryone(std::string chatId, std::vector<std::string> ids) {
  co_await deleteAndSync(std::move(chatId), std::move(ids), false);
}

Task<void> MessengerClient::deleteAndSync(std::string chatId, std::vector<std::string> ids, bool dropAtOnce) {
  const DeleteOutcome outcome = co_await deleteEach(chatId, ids);
  // The service no longer has what answered 404, so no deletion will come
  // back for it; it goes from the views now.
  dropRows(chatId, dropAtOnce ? outcome.deleted : outcome.missing);
  const std::set<std::string> idSet(ids.begin(), ids.end());
  co_await syncViewsOf(chatId, idSet);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

Task<void> MessengerClient::hideMessages(std::string chatId, std::vector<std::string> ids) {
  const Json messageIds = ids;
  co_await deps_.api->hideMessages(chatId, messageIds);
  dropRows(chatId, std::set<std::string>(ids.begin(), ids.end()));
  co_await refreshChat(chatId);
}

Task<Answer> MessengerClient::messageInfo(std::string chatId, std::string messageId) {
  co_return co_await deps_.api->messageInfo(chatId, messageId);
}

}  // namespace velna::core
