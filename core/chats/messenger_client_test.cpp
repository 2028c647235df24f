// MessengerClient against a scripted service, a fake crypto layer, the real
// sealed store and a clock the test moves.
#include "core/chats/messenger_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/chats/records.h"
#include "core/content/forwarding.h"
#include "core/chats/testing/fake_chat_crypto.h"
#include "core/chats/testing/fake_service.h"
#include "core/chats/testing/manual_clock.h"
#include "core/runtime/testing/until.h"
#include "core/store/sealed_record.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::FakeChatCrypto;
using testing::FakeService;
using testing::ManualClock;
using testing::runOnLoop;
using testing::TempFolder;
using testing::until;

// The signed-in user passed to every start; its id "me" matches the id the fake service is built
// with, so anything posted as "me" counts as the user's own.
const Json kMe = {{"id", "me"}, {"display_name", "Me Myself"}};

// Content of a plain text message; the helpers below read the text back through its "body" field.
Json text(const std::string& body) { return {{"type", "text"}, {"body", body}}; }

// Group chat with two members, "me" as owner and "bob". Tests copy it and change the kind or the
// members for direct chats or larger groups.
Json chatRecord(const std::string& id) {
  return {{"id", id},
          {"kind", "group"},
          {"member_count", 2},
          {"members", {{{"user", {{"id", "me"}}}, {"role", "owner"}}, {{"user", {{"id", "bob"}, {"display_name", "Bob"}}}}}}};
}

// What the chat list shows of a chat: its preview, last seq and unread count.
struct RowShown {
  // Holds "-" when the client has no preview for the chat, so a missing preview still compares and
  // prints.
  std::string preview;
  std::int64_t lastSeq = 0;
  std::int64_t unread = 0;
  // The defaulted equality lets EXPECT_EQ compare a whole row at once, and the operator<< below
  // prints it when a comparison fails.
  bool operator==(const RowShown&) const = default;
};

}  // namespace

// Defined in velna::core itself rather than in the unnamed namespace, so argument-dependent lookup
// finds it when gtest prints a SendOutcome that failed a comparison.
std::ostream& operator<<(std::ostream& out, SendOutcome outcome) { return out << outcomeName(outcome); }

namespace {

std::ostream& operator<<(std::ostream& out, const RowShown& row) {
  return out << "{" << row.preview << ", " << row.lastSeq << ", " << row.unread << "}";
}

// Reads one snapshot, so the preview and both counts come from the same state. at() throws if the
// client does not know the chat, which fails the test instead of yielding a default row.
RowShown rowOf(const MessengerClient& client, const std::string& chatId) {
  const StateSnapshot state = client.getState();
  const auto preview = state->previews.find(chatId);
  const Json& chat = state->chats.at(chatId);
  return {preview != state->previews.end() ? preview->second : "-", countField(chat, "last_seq"),
          countField(chat, "unread")};
}

// Each test gets its own temporary folder, worker thread, manual clock, fake service and fake
// crypto. Restart tests call startClient twice, and both clients share the same database handle
// and services, so the second client sees what the first one sealed and sent.
class MessengerClientTest : public ::testing::Test {
 protected:
  // Chats A and B exist on the fake service before any test body posts into them.
  MessengerClientTest() {
    service->addChat(chatRecord("A"));
    service->addChat(chatRecord("B"));
  }

  // A client over this test's store, started.
  Task<std::shared_ptr<MessengerClient>> startClient() {
    const std::string name = "velna-me";
    // The database is opened only on the first start. A later start reuses it, which is how a
    // "restart" keeps the outbox and stored pages.
    if (!table) table = co_await Database::open(folder.path(), name, worker.executor());
    // The second argument always yields an empty optional. The fake service is handed in so every
    // request is served, and logged, by it.
    auto api = std::make_shared<ApiClient>("https://service.test", [] { return std::optional<std::string>(); }, service);
    // Each client gets a fresh SealedStore over the shared table, built from the current `pickle`.
    // A test that swaps `pickle` before starting again changes only the next client's key source.
    auto client = MessengerClient::create(
        {.api = api, .crypto = crypto, .store = SealedStore(*table, pickle), .clock = clock, .connect = {},
         .deviceConfirmed = {}});
    // start must finish before the hooks are taken. Replacing `hooks` on each start points later
    // hook calls at the newest client.
    co_await client->start(kMe);
    hooks = client->realtimeHooks();
    co_return client;
  }

  // Texts "<prefix>1" … "<prefix>count" from bob in `chatId`.
  void postTexts(const std::string& chatId, const std::string& prefix, int count) {
    // Numbering starts at 1, so postTexts("A", "a", 60) gives a1 to a60 in posting order, and a60
    // is the newest.
    for (int i = 1; i <= count; ++i) service->post(chatId, "bob", "message", text(prefix + std::to_string(i)));
  }

  // A key with no entry yields a static empty View, so callers can take size(), iterate or call
  // bodies() on chats or threads that were never loaded.
  static const View& view(const MessengerClient& client, const std::string& key) {
    static const View none;
    const auto& messages = client.getState()->messages;
    const auto it = messages.find(key);
    return it != messages.end() ? *it->second : none;
  }

  static std::vector<std::string> bodies(const View& rows) {
    std::vector<std::string> out;
    // Rows whose content is not an object, such as a row still lacking its key, appear as "-" so
    // the list keeps one entry per row.
    for (const Json& row : rows) out.push_back(row["content"].is_object() ? textField(row["content"], "body") : "-");
    return out;
  }

  // Finds the row by the client id the send used. "absent" means no row carries it, which is how
  // discarded messages are checked.
  static std::string statusOf(const MessengerClient& client, const std::string& key, const std::string& clientId) {
    for (const Json& row : view(client, key)) {
      if (textField(row, "clientId") == clientId) return textField(row, "status");
    }
    return "absent";
  }

  // Reads what the service stored, not what the client shows. Each envelope's "fake" field is
  // parsed as JSON, and the body is taken from the result.
  std::vector<std::string> sentBodies(const std::string& chatId) {
    std::vector<std::string> out;
    for (const Json& message : service->messages[chatId]) {
      const Json content = Json::parse(textField(message["envelope"], "fake"), nullptr, false);
      out.push_back(textField(content, "body"));
    }
    return out;
  }

  // Stops the client and lets its background work end before the loop does.
  Task<void> finish(std::shared_ptr<MessengerClient>& client) {
    // After stop, waiting until the test holds the only reference means every background task that
    // kept the client alive has ended.
    client->stop();
    co_await until([&] { return client.use_count() == 1; });
    const std::string barrier = "barrier";
    // Three reads go through the same table and worker and act as a barrier, so store work queued
    // by the stopped client finishes before the loop and the temporary folder go away.
    for (int i = 0; i < 3; ++i) co_await table->get(barrier);
  }

  // Moves the clock to the next retry and waits until it produced a send.
  Task<void> nextRetry() {
    // Counting sends before the jump lets the final wait tell this retry's send apart from earlier
    // ones.
    const std::size_t before = service->sends.size();
    co_await until([&] { return clock->nextDue().has_value(); });
    // Jumps the clock exactly to the earliest due timer, so the gaps between send times equal the
    // delays the client chose.
    clock->advanceTo(*clock->nextDue());
    co_await until([&] { return service->sends.size() > before; });
  }

  // Kept as members so the strings outlive every coroutine that gets them. "m1" and "m2" are the
  // ids the fake service gives to the first and second message posted in a chat, as the deletion
  // test relies on.
  const std::string A = "A", B = "B", m1 = "m1", m2 = "m2";
  TempFolder folder;
  WorkerThread worker;
  // Stays empty until the first startClient opens it.
  std::optional<Database> table;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The service stamps each send with the manual clock's `now`, so `sends[i].at` is in the clock's
  // milliseconds and the backoff gaps can be compared exactly.
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>("me", &clock->now);
  std::shared_ptr<FakeChatCrypto> crypto = std::make_shared<FakeChatCrypto>();
  // Realtime handlers of the most recently started client, which tests call directly to simulate
  // events from the realtime link.
  RealtimeHooks hooks;
  // The user's pickle key, as the secret store hands it out.
  PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); };
};

// With 60 in A, the first page holds the newest 50, a11 to a60, so older history remains. B's 10
// fit in one page, so B has none. loadOlder then adds a1 to a10.
TEST_F(MessengerClientTest, OpeningAChatWithNothingStoredFetchesFiftyAndOlderPagesFollow) {
  postTexts("A", "a", 60);
  postTexts("B", "b", 10);
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    co_await client->openChat(B);
    EXPECT_EQ(view(*client, "A").size(), 50u);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a11");
    // Snapshots are bound to names: GCC 12 ends temporaries in coroutines early.
    const StateSnapshot opened = client->getState();
    EXPECT_TRUE(opened->hasOlder.at("A"));
    EXPECT_EQ(view(*client, "B").size(), 10u);
    EXPECT_FALSE(opened->hasOlder.at("B"));
    co_await client->loadOlder(A);
    EXPECT_EQ(view(*client, "A").size(), 60u);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a1");
    const StateSnapshot older = client->getState();
    EXPECT_FALSE(older->hasOlder.at("A"));
    // B's preview is its newest text, b10, even after paging A.
    EXPECT_EQ(older->previews.at("B"), "b10");
    co_await finish(client);
  });
}

// The second client starts from what the first one stored: A's rows a11 to a60 and all 10 of B's.
TEST_F(MessengerClientTest, AfterARestartTheHistoryBeforeTheStoredRowsCanStillBeLoaded) {
  postTexts("A", "a", 60);
  postTexts("B", "b", 10);
  runOnLoop([&]() -> Task<void> {
    {
      auto client = co_await startClient();
      co_await client->refreshChats();
      co_await client->openChat(A);
      co_await client->openChat(B);
      co_await finish(client);
    }
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    co_await client->openChat(B);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a11");
    const StateSnapshot restored = client->getState();
    // The stored rows begin at a11, so the client must still report older history for A rather
    // than treat the stored page as complete.
    EXPECT_TRUE(restored->hasOlder.at("A"));
    // B's stored rows reach back to its first message.
    EXPECT_FALSE(restored->hasOlder.contains("B") && restored->hasOlder.at("B"));
    co_await client->loadOlder(A);
    EXPECT_EQ(view(*client, "A").size(), 60u);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a1");
    co_await finish(client);
  });
}

// A has 300 messages. Only the first read is held, and the `held` flag keeps later reads from
// waiting. The sync is started while openChat's first page is held at the service.
TEST_F(MessengerClientTest, ASynchronisationAskedForWhileTheFirstPageLoadsRunsAfterIt) {
  postTexts("A", "a", 300);
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    Signal release;
    bool held = false;
    service->beforeRead = [&](const std::string&) -> Task<void> {
      if (held) co_return;
      held = true;
      // Copies the signal into the coroutine's own frame, so the awaited object stays alive until
      // release resolves it.
      const Signal waitFor = release;
      co_await waitFor;
    };
    bool opened = false;
    bool synced = false;
    spawn(withCaptures([&]() -> Task<void> {
      co_await client->openChat(A);
      opened = true;
    }));
    co_await until([&] { return held; });
    // The catch-up asks while the first page is on its way.
    spawn(withCaptures([&]() -> Task<void> {
      co_await client->syncChat(A);
      synced = true;
    }));
    release.resolve({});
    co_await until([&] { return opened && synced; });
    // The result is the newest 50, a251 to a300. No request asked from the very start, so the sync
    // did not pull all 300 messages.
    EXPECT_EQ(view(*client, "A").size(), 50u);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a251");
    for (const std::string& line : service->requestLines) EXPECT_EQ(line.find("after=0"), std::string::npos) << line;
    co_await finish(client);
  });
}

// A second SealedStore with the same key reads the outbox from inside the send hook. It shows that
// x1 was stored before its request reached the service.
TEST_F(MessengerClientTest, TheItemIsKeptBeforeTheSendStartsAndRepeatsWithOneIdAreIdempotent) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    SealedStore reader(*table, []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); });
    std::vector<std::string> keptAtSend;
    service->beforeSend = [&](const std::string&) -> Task<void> {
      std::string key = kOutboxKey;
      const auto outbox = co_await reader.get(std::move(key));
      if (outbox && outbox->is_array() && !outbox->empty()) keptAtSend.push_back(textField(outbox->back(), "clientId"));
      co_return;
    };
    const SendOptions once{.clientId = "x1", .threadRoot = {}, .mentions = {}};
    const Json hello = text("hello");
    EXPECT_EQ(co_await client->send(A, hello, once), SendOutcome::Sent);
    EXPECT_EQ(keptAtSend, std::vector<std::string>{"x1"});
    // The repeat with client id x1 answers Sent without a second post. It leaves one row and one
    // stored message.
    EXPECT_EQ(co_await client->send(A, hello, once), SendOutcome::Sent);
    // What the client posted, not what the service kept: the service would
    // drop a repeated client id itself.
    EXPECT_EQ(service->sends.size(), 1u);
    EXPECT_EQ(sentBodies("A"), std::vector<std::string>{"hello"});
    EXPECT_EQ(view(*client, "A").size(), 1u);
    EXPECT_EQ(statusOf(*client, "A", "x1"), "sent");
    EXPECT_FALSE(client->hasUnsent());
    co_await finish(client);
  });
}

// Offline, the send is queued and the row shows "sending". Once online again, a flush delivers it.
TEST_F(MessengerClientTest, SentOfflineItGoesOutOnceOnReconnectionAndTheEchoIsReplaced) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    service->offline = true;
    const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
    const Json later = text("later");
    EXPECT_EQ(co_await client->send(A, later, options), SendOutcome::Queued);
    EXPECT_EQ(statusOf(*client, "A", "x1"), "sending");
    EXPECT_TRUE(client->hasUnsent());
    service->offline = false;
    hooks.flushOutbox();
    co_await until([&] { return !client->hasUnsent() && statusOf(*client, "A", "x1") == "sent"; });
    // The echo is waited on through its delivered acknowledgement, the last request the service
    // sees. After that, the view must still hold one row, so the echo replaced the local row
    // instead of being added.
    hooks.messageNew(service->messages["A"].back());  // the same message over the realtime link
    co_await until([&] { return service->requestLines.back() == "POST /api/chats/A/delivered"; });
    EXPECT_EQ(view(*client, "A").size(), 1u);
    EXPECT_EQ(service->sends.size(), 1u);
    EXPECT_EQ(sentBodies("A"), std::vector<std::string>{"later"});
    co_await finish(client);
  });
}

// A 403 is final. The row shows "failed", the message leaves the outbox, and the clock has no
// retry due.
TEST_F(MessengerClientTest, ARejectedSendFailsAtOnceAndLeavesTheOutbox) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    service->sendStatuses = {403};
    const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
    const Json no = text("no");
    EXPECT_EQ(co_await client->send(A, no, options), SendOutcome::Refused);
    EXPECT_EQ(statusOf(*client, "A", "x1"), "failed");
    EXPECT_FALSE(client->hasUnsent());
    EXPECT_FALSE(clock->nextDue());  // nothing scheduled
    co_await finish(client);
  });
}

// The service answers 200, then 403. "one" takes the 200. The invalid content is refused without
// reaching the service, because otherwise it would take the 403 and "two" would succeed. "two"
// takes the 403, and "three" stays queued.
TEST_F(MessengerClientTest, SendingSeveralAnswersEachAndStopsAtTheFirstNotSent) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    service->sendStatuses = {200, 403};
    const Json notValid = {{"type", "no-such-type"}};
    const std::vector<Json> contents{text("one"), notValid, text("two"), text("three")};
    std::string chat = A;
    const std::vector<SendOutcome> answers = co_await client->sendAll(std::move(chat), contents);
    const std::vector<SendOutcome> expected{SendOutcome::Sent, SendOutcome::Refused, SendOutcome::Refused,
                                            SendOutcome::Queued};
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(sentBodies("A"), std::vector<std::string>{"one"});
    // The invalid content never becomes a row, so three rows remain, in sending order.
    EXPECT_EQ(bodies(view(*client, "A")), (std::vector<std::string>{"one", "two", "three"}));
    // "three" is still unsent, as hasUnsent shows, yet its row reads "failed" because it sits
    // behind a refused one.
    EXPECT_EQ(view(*client, "A")[2]["status"], "failed");  // after a rejected one
    EXPECT_TRUE(client->hasUnsent());
    co_await finish(client);
  });
}

// Fifty messages are queued. The flush starts as soon as the first is unsent, so the flush and
// sendAll run against the same outbox.
TEST_F(MessengerClientTest, SendingSeveralDoesNotPostAgainWhatAFlushMeanwhileSent) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    std::vector<std::string> burst;
    std::vector<Json> contents;
    for (int i = 0; i < 50; ++i) {
      burst.push_back("m" + std::to_string(i));
      contents.push_back(text(burst.back()));
    }
    std::optional<std::vector<SendOutcome>> answers;
    spawn(withCaptures([&]() -> Task<void> {
      std::string chat = A;
      answers = co_await client->sendAll(std::move(chat), contents);
    }));
    // A connection comes up while the burst is being queued.
    co_await until([&] { return client->hasUnsent(); });
    hooks.flushOutbox();
    co_await until([&] { return answers.has_value(); });
    const std::vector<SendOutcome> allSent(contents.size(), SendOutcome::Sent);
    EXPECT_EQ(*answers, allSent);
    std::set<std::string> posted;
    // A client id inserted twice would fail here, so each message was posted exactly once even
    // though two paths could send it.
    for (const auto& send : service->sends) EXPECT_TRUE(posted.insert(send.clientId).second);
    EXPECT_EQ(sentBodies("A"), burst);
    co_await finish(client);
  });
}

// Seven failures of mixed 429 and 503, then success: eight sends and seven gaps. The delay doubles
// from 1 s, and the sixth would be 32 s, so it is capped at 30 s, like the seventh.
TEST_F(MessengerClientTest, RateLimitsAndOutagesRetryAfterOneTwoFourUpToThirtySeconds) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    service->sendStatuses = {429, 503, 503, 429, 503, 503, 503};
    const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
    const Json patience = text("patience");
    EXPECT_EQ(co_await client->send(A, patience, options), SendOutcome::Queued);
    for (int i = 0; i < 7; ++i) {
      // Throughout the retries the row stays "sending"; transient failures do not mark it failed.
      EXPECT_EQ(statusOf(*client, "A", "x1"), "sending") << i;
      co_await nextRetry();
    }
    co_await until([&] { return statusOf(*client, "A", "x1") == "sent"; });
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < service->sends.size(); ++i) gaps.push_back(service->sends[i].at - service->sends[i - 1].at);
    EXPECT_EQ(gaps, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    co_await until([&] { return !client->hasUnsent(); });
    co_await finish(client);
  });
}

// The service answers 503 for A. With the same 1, 2, 4, 8, 16, 30, 30, 30 s delays, the retries
// land at 1, 3, 7, 15, 31, 61, 91 and 121 s, so the loop ends after the retry past 120 s.
TEST_F(MessengerClientTest, AfterTwoMinutesOfVainAttemptsOnlineTheMessageShowsFailedYetCanStillGoOut) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    hooks.connectionChanged(ConnectionState::Online);
    service->chatSendStatus["A"] = 503;
    const std::int64_t queuedAt = clock->now;
    const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
    const Json stuck = text("stuck");
    EXPECT_EQ(co_await client->send(A, stuck, options), SendOutcome::Queued);
    while (clock->now - queuedAt <= 120000) {
      EXPECT_EQ(statusOf(*client, "A", "x1"), "sending");
      co_await nextRetry();
    }
    co_await until([&] { return statusOf(*client, "A", "x1") == "failed"; });
    // Marked failed but still in the outbox, so it keeps being retried. Clearing the 503 lets the
    // next retry deliver it.
    EXPECT_TRUE(client->hasUnsent());
    service->chatSendStatus.erase("A");
    co_await nextRetry();
    co_await until([&] { return statusOf(*client, "A", "x1") == "sent"; });
    co_await finish(client);
  });
}

// Queued offline: a1 and a2 in A, then b1 in B. With A answering 503, the flush tries a1 once,
// holds a2 back, and still sends b1.
TEST_F(MessengerClientTest, AWaitingMessageHoldsBackLaterOnesOfItsChatButNotOtherChats) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    service->offline = true;
    const SendOptions fresh;
    const Json a1 = text("a1"), a2 = text("a2"), b1 = text("b1");
    co_await client->send(A, a1, fresh);
    co_await client->send(A, a2, fresh);
    co_await client->send(B, b1, fresh);
    service->offline = false;
    service->chatSendStatus["A"] = 503;
    hooks.flushOutbox();
    co_await until([&] { return service->messages["B"].size() == 1; });
    // Exactly two posts, a1 then b1: a2 was not tried while a1 waited.
    VELNA_CO_ASSERT(service->sends.size() == 2u);
    EXPECT_EQ(service->sends[0].chatId, "A");
    EXPECT_EQ(service->sends[1].chatId, "B");
    service->chatSendStatus.erase("A");
    co_await nextRetry();
    co_await until([&] { return !client->hasUnsent(); });
    // Both A messages arrive in the order they were queued.
    EXPECT_EQ(sentBodies("A"), (std::vector<std::string>{"a1", "a2"}));
    co_await finish(client);
  });
}

// Three messages are queued offline by one client and picked up from the stored outbox by the
// next.
TEST_F(MessengerClientTest, UnsentMessagesSurviveARestartAndGoOutInTheirOrder) {
  runOnLoop([&]() -> Task<void> {
    {
      auto client = co_await startClient();
      co_await client->refreshChats();
      service->offline = true;
      const SendOptions fresh;
      for (const char* body : {"one", "two", "three"}) {
        const Json content = text(body);
        co_await client->send(A, content, fresh);
      }
      co_await finish(client);
    }
    // A 503 keeps the new client's first flush from delivering, so the restored rows can be seen
    // still "sending" when A opens.
    service->chatSendStatus["A"] = 503;  // the first flush after the start waits
    service->offline = false;
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    EXPECT_EQ(bodies(view(*client, "A")), (std::vector<std::string>{"one", "two", "three"}));
    for (const Json& row : view(*client, "A")) EXPECT_EQ(row["status"], "sending");
    service->chatSendStatus.erase("A");
    co_await nextRetry();
    co_await until([&] { return !client->hasUnsent(); });
    EXPECT_EQ(sentBodies("A"), (std::vector<std::string>{"one", "two", "three"}));
    // Waits until the service-assigned seq reaches the last row. The third message of A gets seq
    // 3.
    co_await until([&] { return bodies(view(*client, "A")).size() == 3 && view(*client, "A")[2]["seq"] == 3; });
    co_await finish(client);
  });
}

// Posted as "me", these become m1 ("old") and m2 ("kept").
TEST_F(MessengerClientTest, DeletingAMessageTheServiceNoLongerHasRemovesItWithoutAnError) {
  service->post("A", "me", "message", text("old"));
  service->post("A", "me", "message", text("kept"));
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    // The service now lacks m1. Deleting it must not throw, and the row goes away locally.
    service->messages["A"].erase(service->messages["A"].begin());  // gone on the service
    co_await client->deleteMessage(A, m1);
    EXPECT_EQ(bodies(view(*client, "A")), std::vector<std::string>{"kept"});
    // m2 still exists on the service. Deleting it leaves a row marked "deleted" rather than
    // removing it.
    co_await client->deleteMessage(A, m2);
    VELNA_CO_ASSERT(view(*client, "A").size() == 1u);
    EXPECT_EQ(view(*client, "A")[0]["problem"], "deleted");
    co_await finish(client);
  });
}

// The fake crypto cannot decrypt m2, the second message, until keys for A arrive.
TEST_F(MessengerClientTest, RowsWithoutKeysAreDecryptedAgainWhenKeysArriveWithoutAFetch) {
  service->post("A", "bob", "message", text("visible"));
  service->post("A", "bob", "message", text("secret"));
  crypto->missingKeys = {"m2"};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    EXPECT_EQ(view(*client, "A")[1]["problem"], "missing_key");
    // Requests after this point must not re-fetch messages: the stored row is decrypted again
    // locally.
    const std::size_t requests = service->requestLines.size();
    crypto->keysArrive("A");
    co_await until([&] { return view(*client, "A")[1]["content"].is_object(); });
    EXPECT_EQ(bodies(view(*client, "A")), (std::vector<std::string>{"visible", "secret"}));
    EXPECT_FALSE(view(*client, "A")[1].contains("problem"));
    // The chat's preview also moves from the undecryptable row to its text.
    co_await until([&] { return rowOf(*client, "A").preview == "secret"; });
    for (std::size_t i = requests; i < service->requestLines.size(); ++i) {
      EXPECT_EQ(service->requestLines[i].find("/messages"), std::string::npos) << service->requestLines[i];
    }
    co_await finish(client);
  });
}

// Two reactions by the same user leave only the later one. An edit from "mallory", who did not
// write m1, is ignored, and bob's edit is applied. Neither edit becomes a row.
TEST_F(MessengerClientTest, RelationsFromTheServiceChangeTheirTargets) {
  service->post("A", "bob", "message", text("hi"));
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    const std::string thumbs = "👍", party = "🎉";
    EXPECT_EQ(co_await client->react(A, m1, thumbs, Reaction::Add), SendOutcome::Sent);
    EXPECT_EQ(co_await client->react(A, m1, party, Reaction::Add), SendOutcome::Sent);
    service->post("A", "mallory", "edit", {{"type", "edit"}, {"body", "forged"}}, {}, "m1");
    service->post("A", "bob", "edit", {{"type", "edit"}, {"body", "hello"}}, {}, "m1");
    co_await client->syncChat(A);
    const Json& row = view(*client, "A").at(0);
    EXPECT_EQ(row["reactions"], (Json{{"🎉", {"me"}}}));
    EXPECT_EQ(row["edited"], "hello");
    EXPECT_EQ(view(*client, "A").size(), 1u);
    co_await finish(client);
  });
}

// Each receipt changes the row at once, with no await between the hook and the check. The last
// receipt has a numeric user id and a text seq, and it must be dropped without throwing.
TEST_F(MessengerClientTest, ReceiptsMoveOwnMessagesToDeliveredAndRead) {
  service->post("A", "me", "message", text("mine"));
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    EXPECT_EQ(view(*client, "A")[0]["status"], "sent");
    hooks.receipt({{"chat_id", "A"}, {"user_id", "bob"}, {"delivered_seq", 1}});
    EXPECT_EQ(view(*client, "A")[0]["status"], "delivered");
    hooks.receipt({{"chat_id", "A"}, {"user_id", "bob"}, {"read_seq", 1}, {"delivered_seq", 1}});
    EXPECT_EQ(view(*client, "A")[0]["status"], "read");
    hooks.receipt({{"chat_id", "A"}, {"user_id", 5}, {"read_seq", "x"}});  // ignored
    co_await finish(client);
  });
}

// Only B's chat-list row changes. B's messages are never loaded, which the last check confirms.
TEST_F(MessengerClientTest, ANewMessageForAChatNotOpenedChangesItsRowAndUnreadCountOnly) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    // The service's own chat record follows at once, so the row as changed
    // by the event is read from what subscribers were shown.
    std::vector<std::int64_t> unreadShown;
    std::vector<std::string> firstShown;
    client->subscribe([&](const StateSnapshot& state) {
      // -1 is the default passed to countField for a row without an "unread" field.
      unreadShown.push_back(countField(state->chats.at("B"), "unread", -1));
      firstShown.push_back(state->chatOrder.front());
    });
    const Json fromBob = service->post("B", "bob", "message", text("ping"));
    hooks.messageNew(fromBob);
    VELNA_CO_ASSERT(!unreadShown.empty());
    EXPECT_EQ(unreadShown.front(), 1);
    // A message from someone else raises B's unread count to 1 and moves B to the top of the list.
    EXPECT_EQ(firstShown.front(), "B");
    unreadShown.clear();
    const Json mine = service->post("B", "me", "message", text("pong"));
    hooks.messageNew(mine);
    VELNA_CO_ASSERT(!unreadShown.empty());
    EXPECT_EQ(unreadShown.front(), -1);  // the user's own message leaves the count alone
    // The seq is text and there is no content, so the event is ignored. Waiting for the preview
    // "pong" shows the earlier events were handled.
    hooks.messageNew(Json{{"id", "m9"}, {"chat_id", "B"}, {"seq", "9"}});  // not a message record
    co_await until([&] {
      const StateSnapshot now = client->getState();
      return now->previews.contains("B") && now->previews.at("B") == "pong";
    });
    const StateSnapshot last = client->getState();
    EXPECT_FALSE(last->messages.contains("B"));
    co_await finish(client);
  });
}

// A is open and B is not. Both own sends set preview and last_seq 1, and leave unread at 0.
TEST_F(MessengerClientTest, ChatRowsFollowOwnSendsNewMessagesEditsAndDeletionsWhetherLoadedOrNot) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    const SendOptions fresh;
    const Json mine = text("mine"), elsewhere = text("elsewhere");
    EXPECT_EQ(co_await client->send(A, mine, fresh), SendOutcome::Sent);
    EXPECT_EQ(co_await client->send(B, elsewhere, fresh), SendOutcome::Sent);  // B is not loaded
    co_await until([&] { return rowOf(*client, "A").preview == "mine" && rowOf(*client, "B").preview == "elsewhere"; });
    EXPECT_EQ(rowOf(*client, "A"), (RowShown{"mine", 1, 0}));
    EXPECT_EQ(rowOf(*client, "B"), (RowShown{"elsewhere", 1, 0}));

    // Bob writes in the open chat: the row moves on at once.
    const Json fromBob = service->post("A", "bob", "message", text("from bob"));
    hooks.messageNew(fromBob);
    // The open chat's last_seq moves to 2 synchronously with the event, and A moves to the top.
    // The preview follows later.
    EXPECT_EQ(rowOf(*client, "A").lastSeq, 2);
    const StateSnapshot moved = client->getState();
    EXPECT_EQ(moved->chatOrder.front(), "A");
    co_await until([&] { return rowOf(*client, "A").preview == "from bob"; });

    // Bob edits it, then deletes it.
    const std::string bobs = textField(fromBob, "id");
    service->post("A", "bob", "edit", {{"type", "edit"}, {"body", "from bob, edited"}}, {}, bobs);
    co_await client->syncChat(A);
    co_await until([&] { return rowOf(*client, "A").preview == "from bob, edited"; });
    co_await client->deleteMessage(A, bobs);
    co_await until([&] { return rowOf(*client, "A").preview == "Message deleted"; });
    co_await finish(client);
  });
}

// Each chat has one message, so catchUp must fill both previews without either chat being opened.
TEST_F(MessengerClientTest, CatchUpShowsThePreviewsAndLeavesUnchangedRecordsShared) {
  service->post(A, "bob", "message", text("a1"));
  service->post(B, "bob", "message", text("b1"));
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    std::vector<StateSnapshot> published;
    client->subscribe([&](const StateSnapshot& state) { published.push_back(state); });
    co_await client->catchUp();
    EXPECT_EQ(rowOf(*client, A).preview, "a1");
    EXPECT_EQ(rowOf(*client, B).preview, "b1");
    // The list's snapshot came first; the previews' change kept its records.
    EXPECT_TRUE(published.size() >= 2 && published.back()->chats.at(A).sameAs(published.front()->chats.at(A)));
    co_await finish(client);
  });
}

// D is a direct chat with bob. G is a group that also has carol. Presence is known for bob and for
// "me", but only bob should be asked about.
TEST_F(MessengerClientTest, CatchUpFetchesPresenceOfThePeopleInDirectChatsOnly) {
  Json direct = chatRecord("D");
  direct["kind"] = "direct";
  service->addChat(direct);
  Json group = chatRecord("G");
  group["members"].push_back({{"user", {{"id", "carol"}}}});
  service->addChat(group);
  service->presence["bob"] = {{"online", true}, {"last_seen", "2027-01-01T09:00:00Z"}};
  service->presence["me"] = {{"online", true}};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->catchUp();
    const StateSnapshot caught = client->getState();
    EXPECT_EQ(caught->presence, (std::map<std::string, Presence>{{"bob", {true, "2027-01-01T09:00:00Z"}}}));
    const auto asked = std::count_if(service->requestLines.begin(), service->requestLines.end(),
                                     [](const std::string& line) { return line.starts_with("GET /api/presence"); });
    // One presence request in total, naming bob alone: the user is left out, and group-only
    // members are not asked.
    EXPECT_EQ(asked, 1);
    EXPECT_NE(std::find(service->requestLines.begin(), service->requestLines.end(), "GET /api/presence?ids=bob"),
              service->requestLines.end());

    hooks.presence({{"user_id", "bob"}, {"online", false}, {"last_seen", "2027-01-01T10:00:00Z"}});
    // A numeric user id is ignored, so presence keeps only bob's newer entry.
    hooks.presence({{"user_id", 7}, {"online", true}});  // ignored
    const StateSnapshot later = client->getState();
    EXPECT_EQ(later->presence, (std::map<std::string, Presence>{{"bob", {false, "2027-01-01T10:00:00Z"}}}));
    co_await finish(client);
  });
}

// Bob is in A and B. Carol is only in C. The service's answer for carol describes a different id,
// so it must not be applied.
TEST_F(MessengerClientTest, AChangedUserIsFetchedAndReplacedInEveryChatTheyAreIn) {
  Json other = chatRecord("C");
  other["members"] = {{{"user", {{"id", "me"}}}}, {{"user", {{"id", "carol"}, {"display_name", "Carol"}}}}};
  service->addChat(other);
  service->users["bob"] = {{"id", "bob"}, {"display_name", "Robert"}, {"avatar_url", "https://photos.test/b"}};
  service->users["carol"] = {{"id", "mallory"}, {"display_name", "Not Carol"}};  // an answer about someone else
  const auto nameOf = [](const MessengerClient& client, const std::string& chatId, const std::string& userId) {
    for (const Json& member : client.getState()->chats.at(chatId).json()["members"]) {
      if (memberId(member) == userId) return textField(member["user"], "display_name");
    }
    return std::string("absent");
  };
  const auto asked = [&](const std::string& userId) {
    return std::count(service->requestLines.begin(), service->requestLines.end(), "GET /api/users/" + userId);
  };
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    hooks.userUpdated({{"user_id", "bob"}});
    co_await until([&] { return nameOf(*client, B, "bob") == "Robert"; });
    // A single fetch of bob replaced his member record in both chats, including the avatar.
    EXPECT_EQ(nameOf(*client, A, "bob"), "Robert");
    EXPECT_EQ(textField(client->getState()->chats.at(A).json()["members"][1]["user"], "avatar_url"), "https://photos.test/b");
    EXPECT_EQ(nameOf(*client, "C", "carol"), "Carol");
    EXPECT_EQ(asked("bob"), 1);

    // Someone in no known chat, payloads without an id, and an answer about
    // someone else change nothing.
    for (const Json& payload : {Json{{"user_id", "zed"}}, Json{{"user_id", 5}}, Json::array(), Json{{"user_id", "carol"}}}) {
      hooks.userUpdated(payload);
    }
    // Events are handled in order: once bob's next change shows, carol's is done.
    service->users["bob"]["display_name"] = "Bobby";
    hooks.userUpdated({{"user_id", "bob"}});
    co_await until([&] { return nameOf(*client, A, "bob") == "Bobby"; });
    // Carol was fetched once, but her name is unchanged. Zed is in no known chat and was never
    // fetched.
    EXPECT_EQ(asked("carol"), 1);
    EXPECT_EQ(nameOf(*client, "C", "carol"), "Carol");
    EXPECT_EQ(asked("zed"), 0);
    co_await finish(client);
  });
}

// A record for another id, or one that is not an object, leaves the user's record as it was.
TEST_F(MessengerClientTest, OnlyARecordOfTheSignedInUserReplacesIt) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    client->setMe({{"id", "me"}, {"display_name", "New Name"}});
    EXPECT_EQ(textField(client->getState()->me, "display_name"), "New Name");
    client->setMe({{"id", "bob"}, {"display_name", "Bob"}});
    client->setMe(Json::array());
    EXPECT_EQ(textField(client->getState()->me, "display_name"), "New Name");
    co_await finish(client);
  });
}

// m1 to m5 are the five texts. The edit of m4 is a sixth record, which the page folds into m4.
TEST_F(MessengerClientTest, AMessagePageHoldsTheRowsAroundAMessageWithTheirRelations) {
  for (const char* body : {"one", "two", "three", "four", "five"}) service->post("A", "bob", "message", text(body));
  service->post("A", "bob", "edit", {{"type", "edit"}, {"body", "FOUR"}}, {}, "m4");
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    const std::string m5 = "m5";
    // One row on each side of m2 gives one, two and three. m1 is the first message, so there is
    // nothing before it.
    const Json first = co_await client->messagePage(A, m2, 1);
    EXPECT_EQ(bodies(first["messages"].get<View>()), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(first["has_before"].get<bool>());
    EXPECT_TRUE(first["has_after"].get<bool>());
    EXPECT_EQ(first["chat_kind"], "group");
    // Around m5 the page has m4, shown edited, and m5. Nothing follows m5 that would be shown as a
    // row.
    const Json last = co_await client->messagePage(A, m5, 1);
    VELNA_CO_ASSERT(last["messages"].size() == 2u);  // the edit is applied, not shown
    EXPECT_EQ(last["messages"][0]["edited"], "FOUR");
    EXPECT_FALSE(last["has_after"].get<bool>());
    co_await finish(client);
  });
}

// Both chats have 3 unread, a mention and last_seq 7. The space lists only A and a chat the client
// does not know.
TEST_F(MessengerClientTest, MarkingASpaceReadClearsTheChatsTheServiceLists) {
  for (const char* id : {"A", "B"}) {
    service->chats[id]["unread"] = 3;
    service->chats[id]["mentioned"] = true;
    service->chats[id]["last_seq"] = 7;
  }
  service->spaceChats["s"] = {"A", "unknown"};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    std::string space = "s";
    co_await client->markSpaceRead(std::move(space));
    EXPECT_EQ(rowOf(*client, "A").unread, 0);
    EXPECT_EQ(rowOf(*client, "B").unread, 3);
    const StateSnapshot marked = client->getState();
    // read_seq is set to A's last_seq of 7, the unread count drops to 0 and the mention clears. B
    // keeps its 3, and the unknown chat is not added.
    EXPECT_EQ(marked->chats.at("A").json()["read_seq"], 7);
    EXPECT_FALSE(flagField(marked->chats.at("A"), "mentioned"));
    EXPECT_FALSE(marked->chats.contains("unknown"));
    co_await finish(client);
  });
}

// A 401 keeps the message queued without scheduling retries. The next client sends it without any
// hook call.
TEST_F(MessengerClientTest, ARejectedTokenKeepsTheMessageQueuedUntilTheAccountSignsInAgain) {
  runOnLoop([&]() -> Task<void> {
    {
      auto client = co_await startClient();
      co_await client->refreshChats();
      co_await client->openChat(A);
      service->sendStatuses = {401};  // the token was revoked
      const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
      const Json kept = text("kept");
      EXPECT_EQ(co_await client->send(A, kept, options), SendOutcome::Queued);
      EXPECT_EQ(statusOf(*client, "A", "x1"), "sending");
      EXPECT_TRUE(client->hasUnsent());
      EXPECT_FALSE(clock->nextDue());  // no retries with a token the service refuses
      co_await finish(client);
    }
    // Signed in again: the new client's first flush sends it, once.
    auto client = co_await startClient();
    co_await until([&] { return service->messages["A"].size() == 1; });
    // Two posts in all: the refused one from the first client and the delivery from the second.
    EXPECT_EQ(service->sends.size(), 2u);
    EXPECT_EQ(sentBodies("A"), std::vector<std::string>{"kept"});
    co_await until([&] { return !client->hasUnsent(); });
    co_await finish(client);
  });
}

// Two messages are left in the stored outbox. The next client starts while the pickle key cannot
// be fetched.
TEST_F(MessengerClientTest, AnOutboxWhoseKeyIsLockedIsNeitherTakenForEmptyNorOverwritten) {
  runOnLoop([&]() -> Task<void> {
    {
      auto client = co_await startClient();
      co_await client->refreshChats();
      service->offline = true;
      const SendOptions fresh;
      for (const char* body : {"one", "two"}) {
        const Json content = text(body);
        co_await client->send(A, content, fresh);
      }
      co_await finish(client);
    }
    service->offline = false;
    bool locked = true;  // the keyring is locked until the user unlocks it
    pickle = [&locked]() -> Task<SecretBytes> {
      if (locked) throw std::runtime_error("the keyring is locked");
      co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7));
    };
    auto client = co_await startClient();
    co_await client->refreshChats();
    // The outbox could not be read, so it is reported as possibly non-empty rather than assumed
    // empty.
    EXPECT_TRUE(client->hasUnsent());  // not known to be empty
    const SendOptions fresh;
    const Json three = text("three");
    try {
      co_await client->send(A, three, fresh);
      ADD_FAILURE() << "queued without reading the outbox";
    } catch (const StoreError& error) {
      // Queuing "three" would mean rewriting the outbox without its stored contents. The send
      // throws StoreError instead, and the stored "one" and "two" survive.
      EXPECT_EQ(error.what(), kSealingKeyUnavailable);
    }
    locked = false;
    hooks.flushOutbox();
    co_await until([&] { return service->messages["A"].size() == 2; });
    const Json four = text("four");
    EXPECT_EQ(co_await client->send(A, four, fresh), SendOutcome::Sent);
    // "three" never reached the service because its send threw. "one" and "two" went out on the
    // flush after unlocking, followed by "four".
    EXPECT_EQ(sentBodies("A"), (std::vector<std::string>{"one", "two", "four"}));
    EXPECT_FALSE(client->hasUnsent());
    co_await finish(client);
  });
}

// The discard happens while the service is holding x1's request, so the post completes after the
// row is gone.
TEST_F(MessengerClientTest, ADiscardedMessageIsNeverDelivered) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    // Discarded while its request is held at the service.
    Signal release;
    bool held = false;
    service->beforeSend = [&](const std::string&) -> Task<void> {
      held = true;
      const Signal waitFor = release;
      co_await waitFor;
    };
    std::optional<SendOutcome> outcome;
    spawn(withCaptures([&]() -> Task<void> {
      const SendOptions options{.clientId = "x1", .threadRoot = {}, .mentions = {}};
      const Json oops = text("oops");
      outcome = co_await client->send(A, oops, options);
    }));
    co_await until([&] { return held; });
    co_await client->discardUnsent(A, "x1", "");
    EXPECT_EQ(statusOf(*client, "A", "x1"), "absent");
    release.resolve({});
    co_await until([&] { return outcome.has_value(); });
    // The send that was discarded in flight answers Refused.
    EXPECT_EQ(*outcome, SendOutcome::Refused);
    // What reached the service before the discard is taken back there.
    co_await until([&] { return service->messages["A"].size() == 2; });
    EXPECT_TRUE(flagField(service->messages["A"][0], "deleted"));
    EXPECT_EQ(statusOf(*client, "A", "x1"), "absent");

    // Discarded while it waits in the outbox: later flushes leave it out.
    service->beforeSend = nullptr;
    service->offline = true;
    const SendOptions options{.clientId = "x2", .threadRoot = {}, .mentions = {}};
    const Json later = text("later");
    EXPECT_EQ(co_await client->send(A, later, options), SendOutcome::Queued);
    co_await client->discardUnsent(A, "x2", "");
    service->offline = false;
    hooks.flushOutbox();
    // Awaiting flush ensures the hook's flush has run before checking. Only the earlier x1 post
    // exists, so x2 was never sent.
    co_await client->flush();
    EXPECT_FALSE(client->hasUnsent());
    EXPECT_EQ(service->sends.size(), 1u);
    EXPECT_EQ(statusOf(*client, "A", "x2"), "absent");
    co_await finish(client);
  });
}

// A media message names its stored object, so the service keeps it with the
// message; a forward names the original's through `forwarded` instead.
TEST_F(MessengerClientTest, AMediaMessageNamesItsObjectAndAForwardTheOriginal) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    // The media object's key "k1" is what the service is told to keep as an attachment.
    const Json photo = {{"type", "media"},
                        {"kind", "photo"},
                        {"media", {{"key", "k1"}, {"file_key", "Zg=="}, {"iv", "aXY="}, {"sha256", "c2hh"}}}};
    const SendOptions once{.clientId = "p1", .threadRoot = {}, .mentions = {}};
    EXPECT_EQ(co_await client->send(A, photo, once), SendOutcome::Sent);
    VELNA_CO_ASSERT(service->sends.size() == 1u);
    EXPECT_EQ(service->sends[0].attachments, Json::array({"k1"}));

    // The message being forwarded: a record with an id and the photo content.
    const Json sent = {{"id", "m-photo"}, {"content", photo}};
    const std::vector<std::string> toB = {B};
    co_await client->forward(sent, toB, "");
    VELNA_CO_ASSERT(service->sends.size() == 2u);
    EXPECT_EQ(service->sends[1].chatId, B);
    // The forward to B carries no attachments field.
    EXPECT_EQ(service->sends[1].attachments, nullptr);
    co_await finish(client);
  });
}

// Both sends are refused, since each of the two 403s is consumed. x1 carries a mention of bob.
TEST_F(MessengerClientTest, AFailedMessageCanBeSentAgainOrDiscarded) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    service->sendStatuses = {403, 403};
    const SendOptions first{.clientId = "x1", .threadRoot = {}, .mentions = {"bob"}};
    const SendOptions second{.clientId = "x2", .threadRoot = {}, .mentions = {}};
    const Json again = {{"type", "text"}, {"body", "again @Bob"}, {"mentions", {"bob"}}};
    const Json dropped = text("dropped");
    EXPECT_EQ(co_await client->send(A, again, first), SendOutcome::Refused);
    EXPECT_EQ(co_await client->send(A, dropped, second), SendOutcome::Refused);
    EXPECT_EQ(statusOf(*client, "A", "x1"), "failed");

    // Retry sends it under the same client id with its mentions.
    EXPECT_EQ(co_await client->retry(A, "x1", ""), SendOutcome::Sent);
    EXPECT_EQ(statusOf(*client, "A", "x1"), "sent");
    VELNA_CO_ASSERT(service->sends.size() == 3u);
    EXPECT_EQ(service->sends[2].clientId, "x1");

    co_await client->discardUnsent(A, "x2", "");
    EXPECT_EQ(statusOf(*client, "A", "x2"), "absent");
    // Once x2 is discarded, retrying it is refused without any request.
    EXPECT_EQ(co_await client->retry(A, "x2", ""), SendOutcome::Refused);  // nothing left to retry
    EXPECT_EQ(service->sends.size(), 3u);
    EXPECT_EQ(sentBodies("A"), std::vector<std::string>{"again @Bob"});
    co_await finish(client);
  });
}

// Opening offline throws. The catch-up afterwards must still fetch only the newest page, a251 to
// a300, rather than everything from the start.
TEST_F(MessengerClientTest, AChatOpenedOfflineGetsItsNewestPageNotItsWholeHistory) {
  postTexts("A", "a", 300);
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    service->offline = true;
    try {
      co_await client->openChat(A);
      ADD_FAILURE() << "opened offline";
    } catch (const std::exception&) {
    }
    service->offline = false;
    co_await client->catchUp();
    EXPECT_EQ(view(*client, "A").size(), 50u);
    EXPECT_EQ(bodies(view(*client, "A")).front(), "a251");
    const StateSnapshot caught = client->getState();
    EXPECT_TRUE(caught->hasOlder.at("A"));
    for (const std::string& line : service->requestLines) EXPECT_EQ(line.find("after=0"), std::string::npos) << line;
    co_await finish(client);
  });
}

// The text is refused before anything is kept or sent. No row, no outbox entry and no post exist
// afterwards.
TEST_F(MessengerClientTest, ATextTooLongToSendIsRefusedWithTheComposersText) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    const Json tooLong = text(std::string(300000, 'x'));
    const SendOptions fresh;
    try {
      co_await client->send(A, tooLong, fresh);
      ADD_FAILURE() << "sent";
    } catch (const ContentError& error) {
      EXPECT_EQ(std::string(error.what()), "Too long to send. Remove about 202,257 characters.");
    }
    EXPECT_TRUE(view(*client, "A").empty());
    EXPECT_FALSE(client->hasUnsent());
    EXPECT_TRUE(service->sends.empty());
    co_await finish(client);
  });
}

// A starts with 2 unread and a mention. Its two messages have seqs 1 and 2.
TEST_F(MessengerClientTest, MarkingReadSendsTheNewestSeqOnlyWhenThereIsSomethingToMark) {
  service->chats["A"]["unread"] = 2;
  service->chats["A"]["mentioned"] = true;
  postTexts("A", "a", 2);
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    // A is not loaded, so no seq is known and nothing is sent.
    co_await client->markRead(A);  // not loaded: nothing newer is known
    EXPECT_TRUE(service->readMarks.empty());
    co_await client->openChat(A);
    co_await client->markRead(A);
    using Marks = std::vector<std::pair<std::string, std::int64_t>>;
    // After opening, the newest seq 2 is sent, and the row's unread, read_seq and mention follow.
    EXPECT_EQ(service->readMarks, (Marks{{"A", 2}}));
    const StateSnapshot read = client->getState();
    const Json& chat = read->chats.at("A");
    EXPECT_EQ(countField(chat, "unread"), 0);
    EXPECT_EQ(countField(chat, "read_seq"), 2);
    EXPECT_FALSE(flagField(chat, "mentioned"));
    co_await client->markRead(A);  // nothing newer since
    EXPECT_EQ(service->readMarks.size(), 1u);

    // Marked unread by the user on another device: the next call clears it.
    service->chats["A"]["marked_unread"] = true;
    service->chats["A"]["read_seq"] = 2;
    co_await client->refreshChat(A);
    co_await client->markRead(A);
    EXPECT_EQ(service->readMarks, (Marks{{"A", 2}, {"A", 2}}));
    const StateSnapshot cleared = client->getState();
    EXPECT_FALSE(flagField(cleared->chats.at("A"), "marked_unread"));
    co_await finish(client);
  });
}

// Fifty-five replies go under the root message, and "after" is posted last. Only root and "after"
// belong to the chat's own conversation.
TEST_F(MessengerClientTest, AThreadPagesBackItsRepliesAndItsRootFollowsRepliesAndThreadEvents) {
  const std::string root = textField(service->post("A", "bob", "message", text("root")), "id");
  for (int i = 1; i <= 55; ++i) service->post("A", "bob", "message", text("r" + std::to_string(i)), {}, {}, root);
  service->post("A", "bob", "message", text("after"));
  const std::string thread = viewKey(A, root);
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    co_await client->openChat(A);
    EXPECT_EQ(bodies(view(*client, "A")), (std::vector<std::string>{"root", "after"}));
    co_await client->openThread(A, root);
    // The thread's first page holds the newest 50 replies, r6 to r55. loadOlderThread then adds r1
    // to r5.
    EXPECT_EQ(view(*client, thread).size(), 50u);
    EXPECT_EQ(bodies(view(*client, thread)).front(), "r6");
    const StateSnapshot opened = client->getState();
    EXPECT_TRUE(opened->hasOlder.at(thread));
    co_await client->loadOlderThread(A, root);
    EXPECT_EQ(view(*client, thread).size(), 55u);
    EXPECT_EQ(bodies(view(*client, thread)).front(), "r1");
    const StateSnapshot paged = client->getState();
    EXPECT_FALSE(paged->hasOlder.at(thread));
    // The chat's own paging is untouched by the thread's.
    EXPECT_FALSE(paged->hasOlder.at("A"));

    // findRow is dereferenced without a check, so the root row must be loaded in A's view.
    const auto rootRow = [&]() { return *findRow(view(*client, "A"), root); };
    EXPECT_EQ(countField(rootRow(), "replyCount"), 55);
    SendOptions reply{.clientId = {}, .threadRoot = root, .mentions = {}};
    const SendOutcome sent = co_await client->send(A, text("mine"), std::move(reply));
    EXPECT_EQ(sent, SendOutcome::Sent);
    EXPECT_EQ(bodies(view(*client, thread)).back(), "mine");
    EXPECT_EQ(service->messages["A"].back()["thread_root"], root);
    // The user's reply raises the root's count from 55 to 56, and lastReplyAt takes the reply's
    // createdAt.
    EXPECT_EQ(countField(rootRow(), "replyCount"), 56);
    EXPECT_EQ(textField(rootRow(), "lastReplyAt"), textField(view(*client, thread).back(), "createdAt"));
    // Not in the chat's own conversation.
    EXPECT_EQ(bodies(view(*client, "A")).back(), "after");

    // The event's counts replace the locally kept ones.
    hooks.threadUpdated({{"chat_id", "A"}, {"message_id", root}, {"reply_count", 70}, {"last_reply_at", "2027-02-01T10:00:00Z"}});
    EXPECT_EQ(countField(rootRow(), "replyCount"), 70);
    EXPECT_EQ(textField(rootRow(), "lastReplyAt"), "2027-02-01T10:00:00Z");
    // Events naming no root, or a root not loaded, change nothing.
    const StateSnapshot before = client->getState();
    hooks.threadUpdated({{"chat_id", "A"}, {"message_id", "elsewhere"}, {"reply_count", 3}});
    hooks.threadUpdated({{"chat_id", "B"}, {"message_id", root}, {"reply_count", 3}});
    hooks.threadUpdated({{"chat_id", "A"}, {"reply_count", 3}});
    // No new snapshot is published for any of the three events, so the state is the same object as
    // before.
    EXPECT_EQ(client->getState(), before);
    co_await finish(client);
  });
}

// Dave and erin refuse to be added by others. A lookup by address finds one person, and an unknown
// address finds nobody.
TEST_F(MessengerClientTest, GroupsAreMadeGrownAndShrunkAndWhoeverLeavesTakesTheKeyWithThem) {
  service->users["carol"] = {{"id", "carol"}, {"display_name", "Carol Stone"}, {"email", "carol@velna.test"}};
  service->users["dave"] = {{"id", "dave"}, {"display_name", "Dave Hill"}, {"email", "dave@velna.test"}};
  service->users["erin"] = {{"id", "erin"}, {"display_name", "Erin Vale"}, {"email", "erin@velna.test"}};
  service->privateUsers = {"dave", "erin"};
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    const std::vector<Json> carol = co_await client->findPeople("carol@velna.test");
    EXPECT_EQ(carol.size(), 1u);
    co_await client->findPeople("dave@velna.test");
    co_await client->findPeople("erin@velna.test");
    const std::vector<Json> none = co_await client->findPeople("nobody@velna.test");
    EXPECT_TRUE(none.empty());

    std::vector<std::string> invited{"bob", "carol"};
    const std::string group = co_await client->createGroup("Team", std::move(invited));
    const auto membersOf = [&](const std::string& chatId) {
      return memberIds(client->getState()->chats.at(chatId).json());
    };
    EXPECT_EQ(membersOf(group), (std::set<std::string>{"me", "bob", "carol"}));
    // Creating the group prepares a key for it, and that happens after createGroup has returned.
    co_await until([&] { return !crypto->keyCalls.empty(); });
    EXPECT_EQ(crypto->keyCalls, (std::vector<std::string>{"prepare:" + group}));
    const std::string direct = co_await client->createDirect("carol");
    EXPECT_EQ(textField(client->getState()->chats.at(direct).json(), "kind"), "direct");

    // People whose settings refuse it are named; the others are in.
    service->privateUsers = {"dave", "erin"};
    std::vector<std::string> both{"dave", "erin"};
    AddedMembers added = co_await client->addMembers(group, std::move(both));
    // Both are skipped, and the notice names them by display name.
    EXPECT_EQ(added.skipped, (std::vector<std::string>{"dave", "erin"}));
    EXPECT_EQ(added.notice,
              "Dave Hill and Erin Vale could not be added because of their privacy settings. Send them an invite link instead.");
    service->privateUsers = {"erin"};
    std::vector<std::string> dave{"dave"};
    // With only erin private now, dave is added, and no notice is given.
    added = co_await client->addMembers(group, std::move(dave));
    EXPECT_TRUE(added.skipped.empty());
    EXPECT_EQ(added.notice, "");
    EXPECT_EQ(membersOf(group), (std::set<std::string>{"me", "bob", "carol", "dave"}));

    crypto->keyCalls.clear();
    co_await client->removeMember(group, "bob");
    EXPECT_EQ(membersOf(group), (std::set<std::string>{"me", "carol", "dave"}));
    // Removing bob rotates the group's key.
    EXPECT_EQ(crypto->keyCalls, (std::vector<std::string>{"rotate:" + group}));

    // Removed on another device: the event's refetch finds carol gone.
    crypto->keyCalls.clear();
    auto& members = service->chats[group]["members"];
    // Removes one member from the service's list without the client's involvement. The event tells
    // the client to fetch the chat again.
    members.erase(members.begin() + 1);
    service->chats[group]["member_count"] = members.size();
    hooks.chatUpdated({{"chat_id", group}, {"members", true}});
    co_await until([&] { return crypto->keyCalls.size() == 2; });
    // A member found gone forgets the known devices and rotates the key.
    EXPECT_EQ(crypto->keyCalls, (std::vector<std::string>{"forget:*", "rotate:" + group}));
    // Someone joining replaces nothing.
    crypto->keyCalls.clear();
    service->chats[group]["members"].push_back({{"user", {{"id", "erin"}}}});
    service->chats[group]["member_count"] = service->chats[group]["members"].size();
    hooks.chatUpdated({{"chat_id", group}, {"members", true}});
    co_await until([&] { return membersOf(group).contains("erin"); });
    // A new member only forgets the known devices. The key is not rotated.
    EXPECT_EQ(crypto->keyCalls, (std::vector<std::string>{"forget:*"}));

    // An invite link: someone in the chat knows it, and joining shows it.
    const std::string code = co_await client->createInvite(group);
    const Json preview = co_await client->previewInvite(code);
    EXPECT_EQ(preview["chatId"], group);
    // The invite resolves to the group, and "known" is true while the user is in it.
    EXPECT_TRUE(preview["known"].get<bool>());

    crypto->keyCalls.clear();
    co_await client->leaveChat(group);
    EXPECT_FALSE(client->getState()->chats.contains(group));
    EXPECT_FALSE(memberIds(service->chats[group]).contains("me"));
    // Leaving removes the chat locally and the user on the service, and rotates the key.
    EXPECT_EQ(crypto->keyCalls, (std::vector<std::string>{"rotate:" + group}));
    const Json again = co_await client->previewInvite(code);
    EXPECT_FALSE(again["known"].get<bool>());
    // After leaving, the invite is no longer known, and joining through it brings the same chat
    // back.
    const std::string joined = co_await client->joinInvite(code);
    EXPECT_EQ(joined, group);
    EXPECT_TRUE(client->getState()->chats.contains(group));
    co_await finish(client);
  });
}

TEST_F(MessengerClientTest, KeysAreAskedForWhenSomeoneComesOnlineOrChangesDevicesAndNewOwnDevicesGetThem) {
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    co_await client->refreshChats();
    using Calls = std::vector<std::string>;
    // Going from offline to online triggers one key request.
    hooks.presence({{"user_id", "bob"}, {"online", false}, {"last_seen", "2027-01-01T00:00:00Z"}});
    hooks.presence({{"user_id", "bob"}, {"online", true}});
    co_await until([&] { return !crypto->keyCalls.empty(); });
    EXPECT_EQ(crypto->keyCalls, (Calls{"request"}));
    crypto->keyCalls.clear();
    hooks.devicesChanged({{"user_id", "bob"}});
    co_await until([&] { return crypto->keyCalls.size() == 2; });
    // A changed device list for someone else forgets that person's devices before asking for keys.
    EXPECT_EQ(crypto->keyCalls, (Calls{"forget:bob", "request"}));
    crypto->keyCalls.clear();
    hooks.devicesChanged({{"user_id", "me"}});
    co_await until([&] { return crypto->keyCalls.size() == 3; });
    // A change to the user's own devices also shares keys with the new own devices, between
    // forgetting and asking.
    EXPECT_EQ(crypto->keyCalls, (Calls{"forget:me", "share-own", "request"}));
    crypto->keyCalls.clear();
    hooks.devicesChanged({{"user_id", 7}});
    hooks.devicesChanged(Json::array());
    co_await finish(client);
    // Checked after finish, so background work from the two malformed events has ended. They
    // caused no key calls.
    EXPECT_TRUE(crypto->keyCalls.empty());
  });
}

}  // namespace
}  // namespace velna::core

namespace velna::core {
namespace {

// T has three members. The first run stores that list, and then carol is removed on the service
// while no client runs.
TEST_F(MessengerClientTest, AfterARestartSomeoneRemovedSinceIsNotGivenTheNextKey) {
  Json trio = chatRecord("T");
  trio["member_count"] = 3;
  trio["members"].push_back(Json{{"user", {{"id", "carol"}, {"display_name", "Carol"}}}});
  service->addChat(trio);
  runOnLoop([&]() -> Task<void> {
    {
      auto client = co_await startClient();
      co_await client->refreshChats();
      co_await finish(client);
    }
    // Carol was removed while the program was closed.
    service->chats["T"] = chatRecord("T");
    auto client = co_await startClient();
    // Sent before this run's chat list came: the kept list still has Carol.
    Task<SendOutcome> sending = client->send("T", text("after Carol left"), SendOptions{});
    const SendOutcome sent = co_await sending;
    EXPECT_EQ(sent, SendOutcome::Sent);
    // An empty set stands in when nothing was encrypted, so back() is never called on an empty
    // list, and the comparison then fails.
    const std::set<std::string> members = crypto->encryptedFor.empty() ? std::set<std::string>{} : crypto->encryptedFor.back();
    EXPECT_EQ(members, (std::set<std::string>{"me", "bob"}));
    co_await finish(client);
  });
}

}  // namespace
}  // namespace velna::core
