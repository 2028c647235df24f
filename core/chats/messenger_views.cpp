// Conversations of MessengerClient: opening, older pages, synchronising,
// merging and decrypting again once keys arrive.
#include <algorithm>

#include "core/chats/answers.h"
#include "core/chats/message_decoder.h"
#include "core/chats/message_status.h"
#include "core/chats/messenger_client.h"
#include "core/chats/records.h"
#include "core/content/stored_messages.h"

namespace velna::core {
namespace {

// Splits a view key at its first "#": "c1#m9" gives ("c1", "m9"). A key without "#" is a chat's
// own view and gives an empty root.
std::pair<std::string, std::string> splitViewKey(const std::string& key) {
  const auto hash = key.find('#');
  if (hash == std::string::npos) return {key, {}};
  return {key.substr(0, hash), key.substr(hash + 1)};
}

}  // namespace

// An empty root selects the chat's own view rather than a thread.
Task<void> MessengerClient::openChat(std::string chatId) { co_await openView(std::move(chatId), {}); }

Task<void> MessengerClient::syncChat(std::string chatId) { co_await synchronise(std::move(chatId), {}); }

// Adds an echo row for each outbox item that shows one and is addressed to this view key. An item
// whose clientId already appears in a row gets no echo, so a message the service has returned is
// not shown twice.
void MessengerClient::addEchoes(View& view, const std::string& key, const std::vector<OutboxItem>& items) const {
  for (const OutboxItem& item : items) {
    if (!item.showsEcho() || item.view() != key) continue;
    const bool present = std::any_of(view.begin(), view.end(),
                                     [&](const Json& row) { return textIs(row, "clientId", item.clientId); });
    if (!present) view.push_back(makeEcho(item));
  }
}

// The local copy is read only for a view not yet in the state. When loadView gives true, the
// newest page was just fetched (or the view appeared meanwhile, or the client stopped), so a
// synchronisation now would repeat it. A shown stored copy, or an open view, is brought up to date
// by synchronise.
Task<void> MessengerClient::openView(std::string chatId, std::string rootId) {
  if (!viewOf(viewKey(chatId, rootId))) {
    const bool done = co_await loadView(chatId, rootId);
    if (done) co_return;
  }
  co_await synchronise(std::move(chatId), std::move(rootId));
}

// Builds the first view from the stored copy plus outbox echoes. It gives false when only stored
// rows were shown and a synchronisation must follow, and true otherwise.
Task<bool> MessengerClient::loadView(std::string chatId, std::string rootId) {
  const std::string key = viewKey(chatId, rootId);
  Json stored = Json::array();
  try {
    std::string storeKey = "msgs:" + key;
    const std::optional<Value> kept = co_await deps_.store.get(std::move(storeKey));
    if (kept) stored = revalidateStoredMessages(*kept);
  } catch (const StoreError&) {
    // An unreadable local copy is fetched again.
  }
  std::vector<OutboxItem> items;
  try {
    items = co_await outbox_.items();
  } catch (const std::exception&) {
    // An outbox not readable yet shows no echoes; its messages still go out.
  }
  // The awaits above may let another call build this view or stop the client; setting it here
  // would overwrite newer rows.
  if (stopped_ || viewOf(key)) co_return true;
  View view(stored.begin(), stored.end());
  addEchoes(view, key, items);
  // The stored copy is only the newest part of the history: anything before
  // its oldest row can still be loaded. A thread's seqs are the chat's, so
  // only a copy cut at its limit says older replies exist.
  const bool older = rootId.empty() ? oldestSeq(view) > 1 : stored.size() >= kStoredPerView;
  update([&](ClientState& state) {
    setView(state, key, std::move(view));
    if (older) state.hasOlder[key] = true;
  });
  if (!stored.empty()) co_return false;
  // A synchronisation asked for meanwhile (the catch-up, a new message) waits
  // for this page: it would otherwise find the view still empty and fetch its
  // whole history from the first message.
  Signal loaded = firstPages_.try_emplace(key).first->second;
  std::exception_ptr failure;
  try {
    co_await loadNewestPage(std::move(chatId), std::move(rootId));
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // The entry is erased and the signal resolved even when the fetch failed, so waiting
  // synchronisations go on; the failure is rethrown only afterwards.
  firstPages_.erase(key);
  loaded.resolve({});
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

// Fetches up to kFirstPage of the newest messages with no bounds. received counts records before
// other chats' messages are filtered out, so a filtered page still counts as full for hasOlder.
Task<void> MessengerClient::loadNewestPage(std::string chatId, std::string rootId) {
  const std::string key = viewKey(chatId, rootId);
  FetchedPage page = co_await fetchMessages(std::move(chatId), std::move(rootId), kFirstPage, std::nullopt, std::nullopt);
  co_await mergeFetched(key, std::move(page.messages));
  update([&](ClientState& state) { state.hasOlder[key] = page.received >= kFirstPage; });
}

Task<void> MessengerClient::loadOlder(std::string chatId) { co_await loadOlderView(std::move(chatId), {}); }

Task<void> MessengerClient::loadOlderView(std::string chatId, std::string rootId) {
  const std::string key = viewKey(chatId, rootId);
  const View* view = viewOf(key);
  if (!view) co_return;
  const std::int64_t oldest = oldestSeq(*view);
  // An oldestSeq of 0 or less sends no before bound, so the newest page is fetched again.
  const std::optional<std::int64_t> before = oldest > 0 ? std::optional<std::int64_t>(oldest) : std::nullopt;
  FetchedPage page = co_await fetchMessages(std::move(chatId), std::move(rootId), kFirstPage, before, std::nullopt);
  co_await mergeFetched(key, std::move(page.messages));
  // Paging stops being offered once a page comes back shorter than kFirstPage.
  update([&](ClientState& state) { state.hasOlder[key] = page.received >= kFirstPage; });
}

Task<MessengerClient::FetchedPage> MessengerClient::fetchMessages(std::string chatId, std::string rootId, std::size_t limit,
                                                       std::optional<std::int64_t> before,
                                                       std::optional<std::int64_t> after) {
  // Absent bounds and a chat's empty root become empty Args, so the request carries only the
  // bounds that were given.
  const Arg limitArg = Json(limit);
  const Arg beforeArg = before ? Arg(Json(*before)) : std::nullopt;
  const Arg afterArg = after ? Arg(Json(*after)) : std::nullopt;
  const Arg threadArg = rootId.empty() ? std::nullopt : Arg(Json(rootId));
  const Answer answer = co_await deps_.api->messages(chatId, limitArg, beforeArg, afterArg, threadArg);
  FetchedPage page;
  page.messages = recordsIn(answer, "messages", readStoredMessage);
  // received counts records that readStoredMessage accepted, taken before filtering by chat.
  // Example: 50 records of which 2 belong to another chat leave 48 messages with received 50.
  page.received = page.messages.size();
  std::erase_if(page.messages, [&](const Json& message) { return textField(message, "chat_id") != chatId; });
  co_return page;
}

// Loads the messages around messageId as a standalone JSON page, leaving the state untouched. It
// decodes against an empty view and merges into a fresh one. The has_before and has_after flags
// read false without an answer, and thread_root, chat_kind and space_id are copied only when they
// are non-empty text.
Task<Json> MessengerClient::messagePage(std::string chatId, std::string messageId, std::size_t limit) {
  const Arg limitArg = Json(limit);
  const Answer answer = co_await deps_.api->messageContext(chatId, messageId, limitArg);
  std::vector<Json> stored = recordsIn(answer, "messages", readStoredMessage);
  std::erase_if(stored, [&](const Json& message) { return textField(message, "chat_id") != chatId; });
  const View none;
  const DecodeResult decoded = co_await decodeBatch(*deps_.crypto, none, std::move(stored));
  View rows = mergeIntoView(none, decoded.batch);
  applyStatuses(rows, chatOf(chatId), myId());
  Json page = {{"messages", std::move(rows)},
               {"has_before", answer && flagField(*answer, "has_before")},
               {"has_after", answer && flagField(*answer, "has_after")}};
  for (const char* field : {"thread_root", "chat_kind", "space_id"}) {
    const std::string value = answer ? textField(*answer, field) : std::string();
    if (!value.empty()) page[field] = value;
  }
  co_return page;
}

Task<void> MessengerClient::mergeFetched(std::string key, std::vector<Json> stored) {
  // Held, not copied: snapshots never change, and decoding only reads it.
  const auto shown = state_->messages.find(key);
  const SharedView before = shown != state_->messages.end() ? shown->second : std::make_shared<const View>();
  // Decoding awaits, so the view may change meanwhile; the merge below starts from the view
  // current at update time, not from `before`.
  DecodeResult decoded = co_await decodeBatch(*deps_.crypto, *before, std::move(stored));
  // Nothing new (an echo of what is already shown, an empty page): the view stays as it is.
  if (stopped_ || (decoded.batch.rows.empty() && decoded.batch.relations.empty())) co_return;
  // The last message's row is read before and after the merge; a difference starts a background
  // preview refresh.
  const Json lastBefore = lastRowOf(key);
  update([&](ClientState& state) {
    const auto current = state.messages.find(key);
    View base = current != state.messages.end() ? *current->second : View();
    setView(state, key, mergeIntoView(std::move(base), decoded.batch));
  });
  // An edit or deletion of the last message changes what the chat list reads.
  if (lastRowOf(key) != lastBefore) {
    runDetached([chatId = key](std::shared_ptr<MessengerClient> self) { return self->refreshPreview(chatId); });
  }
  auto& waiting = waitingForKeys_[key];
  // Rows decoded now leave the waiting map, and messages still lacking keys are kept by seq.
  // retryUndecrypted can then decode them again without fetching.
  for (const Json& row : decoded.batch.rows) waiting.erase(countField(row, "seq"));
  for (Json& message : decoded.waitingForKeys) {
    const std::int64_t seq = countField(message, "seq");
    waiting[seq] = std::move(message);
  }
  keepView(key);
}

// Gives null when the key is not a chat's, the view is missing, the chat has no last_message, or
// its row is not loaded.
Json MessengerClient::lastRowOf(const std::string& key) const {
  const Json chat = chatOf(key);  // none for a thread's key
  const View* view = viewOf(key);
  if (!view || !chat.is_object() || !chat.contains("last_message")) return nullptr;
  const Json* row = findRow(*view, textField(chat["last_message"], "id"));
  return row ? *row : Json(nullptr);
}

// Coalesces synchronisations of one key. Each call takes a ticket, waits its turn, and skips when
// a finished run covered its ticket. A run covers every ticket taken before it starts. Example: A
// (ticket 1) runs while B (2) and C (3) wait; B then runs covering 3, so C returns at once.
Task<void> MessengerClient::synchronise(std::string chatId, std::string rootId) {
  const std::string key = viewKey(chatId, rootId);
  const std::uint64_t request = ++syncRequested_[key];
  LockGuard turn = co_await syncQueue_.acquire(key);
  if (syncCovered_[key] >= request) co_return;  // a run that started after this request has finished
  const std::uint64_t covers = syncRequested_[key];
  co_await synchroniseOnce(std::move(chatId), std::move(rootId));
  syncCovered_[key] = covers;
}

// A view with nothing confirmed takes the newest page, and a shown view pages forward from its
// newest seq. A thread without a view stops. A chat continues either way to refreshing its record
// and acknowledging delivery.
Task<void> MessengerClient::synchroniseOnce(std::string chatId, std::string rootId) {
  const std::string key = viewKey(chatId, rootId);
  if (const auto loading = firstPages_.find(key); loading != firstPages_.end()) {
    const Signal loaded = loading->second;
    co_await loaded;
  }
  if (const View* view = viewOf(key); view && newestSeq(*view) == 0) {
    // Nothing confirmed shown yet (its first page did not come): the newest
    // page, never the whole history from the first message.
    co_await loadNewestPage(chatId, rootId);
  } else if (view) {
    std::int64_t after = newestSeq(*view);
    for (;;) {
      FetchedPage page = co_await fetchMessages(chatId, rootId, kSyncPage, std::nullopt, after);
      std::int64_t highest = after;
      // The highest seq is taken before the messages are moved into the merge.
      for (const Json& message : page.messages) highest = std::max(highest, countField(message, "seq"));
      co_await mergeFetched(key, std::move(page.messages));
      // A full page that brings nothing newer would repeat forever.
      if (page.received < kSyncPage || highest <= after || stopped_) break;
      after = highest;
    }
  } else if (!rootId.empty()) {
    co_return;
  }
  // Only chats have a record and delivery marks, so threads stop here.
  if (!rootId.empty() || stopped_) co_return;
  co_await refreshChat(chatId);
  const Json chat = chatOf(chatId);
  const std::int64_t lastSeq = countField(chat, "last_seq");
  std::int64_t delivered = 0;
  if (chat.is_object() && chat.contains("members")) {
    for (const Json& member : chat["members"]) {
      if (memberId(member) == myId()) delivered = countField(member, "delivered_seq");
    }
  }
  // Example: last_seq 42 and my delivered_seq 40 send markDelivered(42); 42 and 42 send nothing.
  if (lastSeq <= delivered || stopped_) co_return;
  try {
    co_await deps_.api->markDelivered(chatId, lastSeq);
  } catch (const std::exception&) {
    // The next synchronisation acknowledges again.
  }
}

// Decodes again the rows still waiting for keys, in the chat's view and its threads. Remembered
// originals are used when every waiting seq is remembered; otherwise one kSyncPage is fetched from
// the lowest waiting seq. Only waiting seqs are decoded.
Task<void> MessengerClient::retryUndecrypted(std::string chatId) {
  std::vector<std::string> keys;
  // Keys are collected first because the awaits below can change state_->messages.
  for (const auto& [key, view] : state_->messages) {
    if (chatOfView(key) == chatId) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    const View* view = viewOf(key);
    if (!view) continue;
    std::vector<std::int64_t> seqs;
    for (const Json& row : *view) {
      if (waitsForKeys(row)) seqs.push_back(countField(row, "seq"));
    }
    if (seqs.empty()) continue;
    const auto& remembered = waitingForKeys_[key];
    const bool allRemembered =
        std::all_of(seqs.begin(), seqs.end(), [&](std::int64_t seq) { return remembered.contains(seq); });
    std::vector<Json> stored;
    if (allRemembered) {
      for (std::int64_t seq : seqs) stored.push_back(remembered.at(seq));
    } else {
      const auto [viewChat, root] = splitViewKey(key);
      const std::int64_t lowest = *std::min_element(seqs.begin(), seqs.end());
      // An after bound of lowest - 1 starts the page at the lowest waiting seq: waiting 7 and 12
      // fetch after 6. Seqs beyond that one page stay waiting.
      FetchedPage page = co_await fetchMessages(viewChat, root, kSyncPage, std::nullopt, lowest - 1);
      stored = std::move(page.messages);
    }
    std::map<std::int64_t, Json> decoded;
    for (Json& message : stored) {
      const std::int64_t seq = countField(message, "seq");
      if (std::find(seqs.begin(), seqs.end(), seq) == seqs.end()) continue;
      Json row = co_await decodeRow(*deps_.crypto, message);
      decoded[seq] = std::move(row);
    }
    if (stopped_) co_return;
    update([&](ClientState& state) {
      const auto current = state.messages.find(key);
      if (current == state.messages.end()) return;
      // Only content, unverified and problem are replaced, and only on rows that still wait; the
      // rest of each row is kept.
      View next = *current->second;
      for (Json& row : next) {
        const auto found = decoded.find(countField(row, "seq"));
        if (!waitsForKeys(row) || found == decoded.end()) continue;
        // Reactions and edits applied meanwhile stay.
        row["content"] = found->second["content"];
        row["unverified"] = found->second["unverified"];
        if (found->second.contains("problem")) {
          row["problem"] = found->second["problem"];
        } else {
          row.erase("problem");
        }
      }
      setView(state, key, std::move(next));
    });
    auto& waiting = waitingForKeys_[key];
    for (const auto& [seq, row] : decoded) {
      // Rows that still cannot be decoded stay remembered for the next try.
      if (!waitsForKeys(row)) waiting.erase(seq);
    }
    keepView(key);
  }
  // Last, so a loaded row of the last message is read decrypted.
  co_await refreshPreview(chatId);
}

// Removes the rows with these ids from every view of the chat and from its starred list in one
// state update. Non-text star entries are kept.
void MessengerClient::dropRows(const std::string& chatId, const std::set<std::string>& ids) {
  update([&](ClientState& state) {
    for (auto& [key, view] : state.messages) {
      if (chatOfView(key) != chatId) continue;
      View next = *view;
      std::erase_if(next, [&](const Json& row) { return ids.contains(textField(row, "id")); });
      view = std::make_shared<const View>(std::move(next));
    }
    // A chat whose stars entry is missing or not an array is left as it is.
    if (state.stars.is_object() && state.stars.contains(chatId) && state.stars[chatId].is_array()) {
      Json kept = Json::array();
      for (const Json& id : state.stars[chatId]) {
        if (!id.is_string() || !ids.contains(id.get<std::string>())) kept.push_back(id);
      }
      state.stars[chatId] = std::move(kept);
    }
  });
  for (const auto& [key, view] : state_->messages) {
    if (chatOfView(key) == chatId) keepView(key);
  }
}

}  // namespace velna::core
