// MessengerClient: one per signed-in user. Owns the chat state (published
// to subscribers as immutable snapshots after every change), keeps loaded
// conversations merged and decrypted, and sends through a sealed outbox
// that survives restarts and keeps each conversation's order.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/chats/chat_crypto_port.h"
#include "core/chats/chats_clock.h"
#include "core/chats/client_state.h"
#include "core/chats/coalesced_writes.h"
#include "core/chats/outbox.h"
#include "core/chats/realtime_link.h"
#include "core/chats/view_merge.h"
#include "core/runtime/deferred.h"
#include "core/runtime/locks.h"
#include "core/store/sealed_store.h"

namespace velna::core {

inline constexpr std::size_t kFirstPage = 50;
inline constexpr std::size_t kSyncPage = 200;
inline constexpr std::size_t kStoredPerView = 400;
// User ids per presence request, so the address stays short.
inline constexpr std::size_t kPresenceBatch = 100;

struct MessengerDeps {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ChatCryptoPort> crypto;
  SealedStore store;
  std::shared_ptr<ChatsClock> clock;
  RealtimeLinkFactory connect;          // empty: no realtime connection
  std::function<bool()> deviceConfirmed;  // empty: confirmed
};

// Whether a reaction is added or taken back.
enum class Reaction { Add, Remove };

// What adding people to a group answers.
struct AddedMembers {
  std::vector<std::string> skipped;  // asked for, not added for their privacy settings
  std::string notice;                // the sentence naming them; empty when none
};

// "{names} could not be added because of their privacy settings. Send them
// an invite link instead."; empty without names.
std::string skippedNotice(const std::vector<std::string>& names);

struct SendOptions {
  std::string clientId;  // a new random UUID when empty
  std::string threadRoot;
  std::vector<std::string> mentions;
};

class MessengerClient : public std::enable_shared_from_this<MessengerClient> {
 public:
  using Listener = std::function<void(const StateSnapshot&)>;

  static std::shared_ptr<MessengerClient> create(MessengerDeps deps);
  MessengerClient(const MessengerClient&) = delete;
  MessengerClient& operator=(const MessengerClient&) = delete;

  // Life.
  Task<void> start(Json user);
  void stop();
  std::size_t subscribe(Listener listener);
  void unsubscribe(std::size_t id);
  StateSnapshot getState() const { return state_; }
  // True while the outbox holds anything, or could not be read yet.
  bool hasUnsent() const { return !outbox_.empty(); }
  // Resolves once every local copy written in the background has reached the
  // store (after `stop`, nothing new starts).
  Task<void> writesSettled();
  // The user's sealed store, which the composer drafts share.
  SealedStore store() const { return deps_.store; }
  Task<void> catchUp();
  Task<void> refreshChats();
  Task<void> refreshChat(std::string chatId);
  // The platform says the network is back: flush now with a fresh backoff.
  void networkOnline();
  // What the realtime connection reports to.
  RealtimeHooks realtimeHooks();

  // Reading.
  Task<void> openChat(std::string chatId);
  Task<void> loadOlder(std::string chatId);
  Task<void> openThread(std::string chatId, std::string rootId);
  // Replies before the oldest loaded one; `hasOlder` says whether more remain.
  Task<void> loadOlderThread(std::string chatId, std::string rootId);
  Task<void> syncChat(std::string chatId);
  Task<void> syncThread(std::string chatId, std::string rootId);
  Task<Answer> messageInfo(std::string chatId, std::string messageId);
  // The messages around one, for jumping to it: `messages` (display rows,
  // relations within the page applied), `has_before`, `has_after`, and
  // `thread_root`, `chat_kind`, `space_id` when the service gives them.
  Task<Json> messagePage(std::string chatId, std::string messageId, std::size_t limit);

  // Sending. A text too long to send raises ContentError with the size
  // rule's text. (No default arguments on coroutines: GCC 12 destroys them
  // twice.)
  Task<SendOutcome> send(std::string chatId, Json content, SendOptions options);
  // Queues all, then sends in order until one is not sent; answers each
  // content's outcome, in order (the ones after it stay queued).
  Task<std::vector<SendOutcome>> sendAll(std::string chatId, std::vector<Json> contents);
  Task<void> forward(Json message, std::vector<std::string> chatIds, std::string note);
  Task<SendOutcome> retry(std::string chatId, std::string clientId, std::string threadRoot);
  // Drops the message and its echo; an attempt in flight is called off, and
  // what the service took meanwhile is deleted there.
  Task<void> discardUnsent(std::string chatId, std::string clientId, std::string threadRoot);
  // One pass over the outbox in queue order, as after a start or a
  // connection; ends once each item went out, was refused or was left
  // waiting (a retry is then scheduled).
  Task<void> flush();
  void typing(const std::string& chatId, bool active);
  Task<void> prepareToSend(std::string chatId);

  // Relations.
  Task<SendOutcome> react(std::string chatId, std::string messageId, std::string key, Reaction change);
  Task<SendOutcome> edit(std::string chatId, std::string messageId, std::string body, std::optional<std::string> format,
                         std::vector<std::string> mentions);
  Task<void> deleteMessage(std::string chatId, std::string messageId);
  Task<void> deleteMessages(std::string chatId, std::vector<std::string> ids);
  Task<void> deleteForEveryone(std::string chatId, std::vector<std::string> ids);
  Task<void> hideMessages(std::string chatId, std::vector<std::string> ids);

  // Chats and members (messenger_members.cpp). Creating answers the chat's
  // id; the chat is in the state by then.
  Task<std::string> createDirect(std::string userId);
  Task<std::string> createGroup(std::string title, std::vector<std::string> userIds);
  // People whose address matches, the user left out.
  Task<std::vector<Json>> findPeople(std::string email);
  Task<AddedMembers> addMembers(std::string chatId, std::vector<std::string> userIds);
  // The chat's key is replaced once the member is gone.
  Task<void> removeMember(std::string chatId, std::string userId);
  Task<void> leaveChat(std::string chatId);
  // A new invite code (the old one stops working).
  Task<std::string> createInvite(std::string chatId);
  // `chatId`, `title`, `memberCount`, `about`, and `known` when the user is in it.
  Task<Json> previewInvite(std::string code);
  Task<std::string> joinInvite(std::string code);

  // Read state.
  Task<void> markRead(std::string chatId);
  Task<void> markUnread(std::string chatId, bool flag);
  Task<void> markUnreadFrom(std::string chatId, std::string messageId);
  Task<void> markArchivedRead();
  Task<void> markSpaceRead(std::string spaceId);

  // Own settings. The chat's (for example `muted_until`, `mentions_only`,
  // `message_tone`), then the answered record in place; the quiet hours
  // (none: cleared), then the answered user record.
  Task<void> updateChatSettings(std::string chatId, Json changes);
  Task<void> setQuietHours(std::optional<Json> hours);
  Task<void> setKeepArchived(bool flag);
  // A newer record of the signed-in user; another user's record is ignored.
  void setMe(Json user);
  // The rows of attachments on their way out, by view key; a view whose
  // rows did not change keeps its shared copy.
  void showUploads(std::map<std::string, View> rows);

  // Kept by core/spaces, which reads the service's answers.
  void showSpaces(std::vector<Space> spaces);
  // Puts one chat; a changed last message gets its preview made again.
  void putChat(Json chat);
  // Replaces the chat's outbound group key, so that who left cannot read on.
  Task<void> rotateGroupKey(std::string chatId);

 private:
  explicit MessengerClient(MessengerDeps deps);

  // State.
  void update(const std::function<void(ClientState&)>& change);
  void putChatInto(ClientState& state, Json chat);
  std::int64_t lastMessageSeq(const std::string& chatId) const;
  // A new or confirmed message moves its chat's row on at once.
  void moveRowOn(const Json& message);
  void dropChat(const std::string& chatId);
  void setView(ClientState& state, const std::string& key, View view);
  Json chatOf(const std::string& chatId) const;
  const View* viewOf(const std::string& key) const;
  std::string myId() const;
  void showChatList(const Json& answer);
  // Marks read every known chat whose id the service listed.
  void markListedRead(const Answer& answer);
  // Catch-up once the list is shown: previews, presence of the people in
  // direct chats, and every loaded conversation synchronised.
  Task<void> afterChatList();
  Task<void> refreshPreviews();
  Task<void> refreshPresence();
  Task<void> refreshPreview(std::string chatId);
  struct MadePreview {
    std::string chatId;
    std::string text;
    LastLine line;
  };
  // The preview of the chat's last message, or nothing when it is what the
  // list shows already or a newer last message has its own refresh.
  Task<std::optional<MadePreview>> makePreview(std::string chatId);
  // Shows the previews in one change and keeps them; one whose chat has a
  // newer last message by now, or that is shown already, is left out.
  void showPreviews(const std::vector<MadePreview>& made);
  void keepInBackground(std::string key, Value value);
  std::size_t backgroundWrites_ = 0;
  std::optional<Signal> writesDone_;
  // The view's stored tail is written after this loop turn, when it changed.
  void keepView(const std::string& key);

  // Views.
  Task<void> openView(std::string chatId, std::string rootId);
  // Shows a view not loaded yet: its stored rows and echoes, else its first
  // page. True when nothing is left to synchronise.
  Task<bool> loadView(std::string chatId, std::string rootId);
  // Views whose first page is on its way, settled once it is merged.
  std::map<std::string, Signal> firstPages_;
  Task<void> loadOlderView(std::string chatId, std::string rootId);
  // The root's summary after an own reply was confirmed: the thread view's
  // confirmed replies when more than it says, and the newest one's time.
  void showOwnReply(const std::string& chatId, const std::string& rootId);
  // Changes the root row of a thread in its chat's view.
  void changeRoot(const std::string& chatId, const std::string& rootId, const std::function<void(Json&)>& change);
  // The newest page of a view, with whether older ones may exist.
  Task<void> loadNewestPage(std::string chatId, std::string rootId);
  Task<void> mergeFetched(std::string key, std::vector<Json> stored);
  // The loaded row of the chat's last message (a chat view's key), or null.
  Json lastRowOf(const std::string& key) const;
  struct FetchedPage {
    std::vector<Json> messages;  // this chat's, checked
    std::size_t received = 0;    // how many came, for paging
  };
  Task<FetchedPage> fetchMessages(std::string chatId, std::string rootId, std::size_t limit,
                                        std::optional<std::int64_t> before, std::optional<std::int64_t> after);
  Task<void> synchronise(std::string chatId, std::string rootId);
  Task<void> synchroniseOnce(std::string chatId, std::string rootId);
  Task<void> retryUndecrypted(std::string chatId);
  void addEchoes(View& view, const std::string& key, const std::vector<OutboxItem>& items) const;
  void dropRows(const std::string& chatId, const std::set<std::string>& ids);

  // Sending.
  struct DeleteOutcome {
    std::set<std::string> deleted;  // 404s included
    std::set<std::string> missing;  // the 404s
    std::exception_ptr failure;     // the first other failure
  };
  // The outbox item of a content, or nothing when the content is not valid.
  std::optional<OutboxItem> buildItem(const std::string& chatId, const Json& content, const SendOptions& options) const;
  // An unsent message as its view shows it, dated when it was queued.
  Json makeEcho(const OutboxItem& item) const;
  void changeView(const std::string& key, const std::function<void(View&)>& change);
  void setEcho(const std::string& key, const std::string& clientId,
               const std::function<void(View&, View::iterator)>& change);
  void setEchoStatus(const OutboxItem& item, const char* status);
  // Shows the echo and keeps the item; raises when it could not be kept.
  Task<void> queue(OutboxItem item);
  Task<SendOutcome> queueAndAttempt(OutboxItem item);
  // One attempt per client id at a time; a second call joins it.
  Task<SendOutcome> attempt(OutboxItem item);
  Task<SendOutcome> attemptOnce(OutboxItem item);
  // Raises when the post failed; `discarded` calls it off.
  Task<void> post(OutboxItem item, CancellationToken discarded);
  Task<Json> chatForSending(std::string chatId);
  void scheduleRetry();
  // The loaded view that holds a message (a thread's when it is in one).
  std::string viewHolding(const std::string& chatId, const std::string& messageId) const;
  Task<SendOutcome> sendRelation(std::string chatId, std::string messageId, Json content, MessageKind kind,
                                 std::vector<std::string> mentions);
  // Which deleted rows leave the views before the synchronisation: all of
  // them, or only those the service no longer had.
  enum class DropRows { AtOnce, WhenSynchronised };
  Task<DeleteOutcome> deleteEach(std::string chatId, std::vector<std::string> ids);
  Task<void> deleteAndSync(std::string chatId, std::vector<std::string> ids, DropRows drop);
  Task<void> syncViewsOf(std::string chatId, std::set<std::string> ids);

  // Members.
  // Shows a chat the service made and shares its key ahead; its id.
  std::string showCreated(const Answer& answer);
  // Refetches the chat; replaces its key when someone left.
  Task<void> refreshMembers(std::string chatId);
  std::string personName(const std::string& userId) const;
  // People found by address in this run, by id, for naming them.
  std::map<std::string, Json> foundPeople_;

  // Realtime events.
  void onMessageNew(const Json& payload);
  void onReceipt(const Json& payload);
  void onPresence(const Json& payload);
  void onMessagesHidden(const Json& payload);
  void onChatUpdated(const Json& payload);
  void onThreadUpdated(const Json& payload);
  void onUserUpdated(const Json& payload);
  void onDevicesChanged(const Json& payload);
  // Puts a user's new record in every chat's member list.
  void replaceMember(const Json& user);
  void runDetached(std::function<Task<void>(std::shared_ptr<MessengerClient>)> work);

  MessengerDeps deps_;
  Outbox outbox_;
  StateSnapshot state_;
  std::map<std::size_t, Listener> listeners_;
  std::size_t lastListener_ = 0;
  bool stopped_ = false;
  std::unique_ptr<RealtimeLink> link_;

  // Stored view tails, sealed and written once per burst of changes.
  CoalescedWrites keptViews_;
  // Undecryptable rows by view key and seq, kept in their stored form.
  std::map<std::string, std::map<std::int64_t, Json>> waitingForKeys_;
  // One synchronisation per view at a time; requests during a run share
  // the one run after it.
  KeyedQueue syncQueue_;
  std::map<std::string, std::uint64_t> syncRequested_;
  std::map<std::string, std::uint64_t> syncCovered_;
  // One attempt per client id in flight.
  std::map<std::string, Deferred<SendOutcome>> attempts_;
  // What calls off the attempt in flight of each client id.
  std::map<std::string, CancellationSource> inFlight_;
  // Client ids discarded in this run, never to be posted again.
  std::set<std::string> discarded_;
  // Outcomes of the last attempts of items a sendAll delivers (nothing
  // before one), so that what a flush settled meanwhile is not posted again.
  std::map<std::string, std::optional<SendOutcome>> settled_;
  unsigned misses_ = 0;
  bool retryArmed_ = false;
  CancellationSource retryTimer_;
  std::map<std::string, std::int64_t> preparedAt_;
};

}  // namespace velna::core
