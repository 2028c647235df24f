// The realtime connection against the devserver's real Socket.IO server.
// GCC 12 destroys temporaries of a co_await expression twice, so everything
// handed to an awaited call here is a named local.
#include <gtest/gtest.h>

#include <thread>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/realtime/realtime_connection.h"
#include "core/runtime/blocking_call.h"
#include "core/runtime/deferred.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using namespace std::chrono_literals;
using Condition = std::function<bool()>;

// The accounts the tests sign in as. kNative goes to passwordLogin as its device argument.
const std::string kEmailA = "demo-a@velna.test";
const std::string kEmailB = "demo-b@velna.test";
const std::string kPassword = "velna-demo-pass";
const std::string kNative = "native";

// Counts the requests that leave for each path, then sends them on.
class CountingTransport final : public Transport {
 public:
  // Requests per path. Tests read a path's count before and after an action to see how many
  // requests that action sent.
  std::map<std::string, int> calls;
  // Parsed bodies of the /api/delivered requests in the order they were sent, so a test can check
  // which chats each acknowledgement named.
  std::vector<Json> ackBodies;

  Task<TransportResponse> fetch(TransportRequest request) override {
    const std::string path = request.url.substr(request.url.find('/', request.url.find("//") + 2));
    ++calls[path];
    if (path == "/api/delivered" && request.body) ackBodies.push_back(Json::parse(*request.body));
    // The request is counted before it is forwarded, so one that then fails still counts.
    co_return co_await next_.fetch(std::move(request));
  }

 private:
  RelayTransport next_;
};

struct Account {
  std::string token;
  std::string id;
};

// The token and user id come from the login answer, which at() reads field by field and which
// throws if a field is missing.
Task<Account> signIn(ApiClient& api, const std::string& email) {
  const Answer answer = co_await api.passwordLogin(email, kPassword, kNative);
  co_return Account{answer->at("token").get<std::string>(), answer->at("user").at("id").get<std::string>()};
}

// Waits for something the connection does on its own. The limit only keeps
// a broken build from hanging; it is far beyond any honest wait.
Task<void> waitUntil(const Condition& condition, int line) {
  // 12000 checks 10 ms apart allow about 120 s. The throw ends the test coroutine, so nothing runs
  // against a state that never came.
  for (int i = 0; i < 12000; ++i) {
    if (condition()) co_return;
    co_await sleepFor(10ms);
  }
  ADD_FAILURE() << "gave up waiting for the condition on line " << line;
  throw std::runtime_error("gave up waiting");
}

// Pushes `event` with each of `payloads` to a user through the test hooks.
Task<void> emit(ApiClient& api, const std::string& userId, const std::string& event, const Json& payloads) {
  // The devserver route pushes one event per element of `payloads`, so `payloads` must be an
  // array; [null] sends a single event with a null payload.
  Json body{{"user_id", userId}, {"event", event}, {"payloads", payloads}};
  const std::string method = "POST";
  const std::string path = "/test/emit";
  co_await api.request(method, path, std::move(body));
}

Task<std::string> makeChat(ApiClient& api, const std::vector<std::string>& members, int lastSeq) {
  // last_seq sets the chat's newest sequence number: 0 makes an empty chat, while 3 or 1 matches a
  // message the test then emits at that seq.
  Json body{{"member_ids", members}, {"last_seq", lastSeq}};
  const std::string method = "POST";
  const std::string path = "/test/chats";
  const Answer answer = co_await api.request(method, path, std::move(body));
  co_return answer->at("id").get<std::string>();
}

RealtimeSession sessionOf(const Account& account, std::function<void()> on401 = {}) {
  // The token is captured by value, so the session does not depend on the Account living on. An
  // empty on401 means a 401 is reported to nobody.
  return RealtimeSession{account.id, [token = account.token] { return std::optional(token); }, std::move(on401)};
}

std::shared_ptr<ApiClient> apiAs(const std::string& origin, const Account& account,
                                 std::shared_ptr<Transport> transport = std::make_shared<RelayTransport>()) {
  // Passing a CountingTransport here counts only the connection's own HTTP calls, not the test's
  // setup calls made through `plain`.
  return std::make_shared<ApiClient>(origin, [token = account.token] { return std::optional(token); },
                                     std::move(transport));
}

// The connection catches up once on the first connection, delivers events, reports a server
// restart as offline then online, catches up again, and chooses websocket when the server allows
// it.
TEST(RealtimeWithDevserver, ConnectsCatchesUpAndReconnectsAfterTheServerRestarts) {
  testing::Devserver devserver({"--test-hooks"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<RelayTransport>());
    const Account a = co_await signIn(plain, kEmailA);
    std::vector<std::string> states;
    int catchUps = 0;
    int meUpdates = 0;
    RealtimeHooks hooks;
    hooks.connectionChanged = [&](ConnectionState state) { states.emplace_back(connectionText(state)); };
    hooks.showChatList = [&](const Json& chats) -> Task<void> {
      EXPECT_TRUE(chats.is_array());
      ++catchUps;
      co_return;
    };
    hooks.meUpdated = [&](const Json&) { ++meUpdates; };
    RealtimeConnection connection(devserver.origin(), sessionOf(a), apiAs(devserver.origin(), a), hooks);
    // Before start the state is Starting, and Starting is never reported, so `states` holds only
    // later changes.
    EXPECT_EQ(connection.connection(), ConnectionState::Starting);
    connection.start();
    const Condition caughtUpOnce = [&] { return catchUps == 1; };
    co_await waitUntil(caughtUpOnce, __LINE__);
    // transportName is empty while not connected, so this also confirms the socket is up.
    EXPECT_EQ(connection.socket().transportName(), "websocket");
    const std::string event = "me.updated";
    // A one-element array, so emit sends a single me.updated with a null payload.
    const Json once = Json::array({nullptr});
    co_await emit(plain, a.id, event, once);
    const Condition updatedOnce = [&] { return meUpdates == 1; };
    co_await waitUntil(updatedOnce, __LINE__);

    // The restart blocks, so it runs on a detached thread; the core loop stays free to notice the
    // drop and reconnect while the test awaits it.
    BlockingCall restart([](std::function<void()> work) { std::thread(std::move(work)).detach(); },
                         [&] { devserver.restart(); });
    co_await restart;
    const Condition caughtUpAgain = [&] { return catchUps == 2; };
    co_await waitUntil(caughtUpAgain, __LINE__);
    // Exactly one online before and one after the drop; a second offline would mean the restart
    // was seen twice.
    EXPECT_EQ(states, (std::vector<std::string>{"online", "offline", "online"}));
    co_await emit(plain, a.id, event, once);
    const Condition updatedAgain = [&] { return meUpdates == 2; };
    co_await waitUntil(updatedAgain, __LINE__);
    // Waits for the socket to wind down, so no hook that captures these locals by reference can
    // run after the coroutine returns.
    co_await connection.stopped();
  });
}

TEST(RealtimeWithDevserver, FallsBackToLongPollingAndCarriesTypingBothWays) {
  // The server accepts only long polling, so the websocket attempt fails and openTransport falls
  // back.
  testing::Devserver devserver({"--test-hooks", "--polling-only"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<RelayTransport>());
    const Account a = co_await signIn(plain, kEmailA);
    const Account b = co_await signIn(plain, kEmailB);
    const std::vector<std::string> members{a.id, b.id};
    const std::string chat = co_await makeChat(plain, members, 0);

    std::vector<std::set<std::string>> seenByB;
    RealtimeHooks hooksOfB;
    hooksOfB.typingChanged = [&](const std::string& chatId, const std::set<std::string>& users) {
      EXPECT_EQ(chatId, chat);
      seenByB.push_back(users);
    };
    int prepared = 0;
    RealtimeHooks hooksOfA;
    hooksOfA.prepareChat = [&](const std::string&) { ++prepared; };
    RealtimeConnection connectionA(devserver.origin(), sessionOf(a), apiAs(devserver.origin(), a), hooksOfA);
    RealtimeConnection connectionB(devserver.origin(), sessionOf(b), apiAs(devserver.origin(), b), hooksOfB);
    connectionA.start();
    connectionB.start();
    const Condition bothOnline = [&] {
      return connectionA.connection() == ConnectionState::Online && connectionB.connection() == ConnectionState::Online;
    };
    co_await waitUntil(bothOnline, __LINE__);
    EXPECT_EQ(connectionA.socket().transportName(), "polling");

    connectionA.sendTyping(chat, true);
    connectionA.sendTyping(chat, true);  // within 3 s: neither sent nor prepared again
    const Condition flagArrived = [&] { return !seenByB.empty(); };
    co_await waitUntil(flagArrived, __LINE__);
    // B's first report lists A alone, and B's own copy of the chat's typing list agrees.
    EXPECT_EQ(seenByB.front(), std::set<std::string>{a.id});
    EXPECT_EQ(connectionB.typingIn(chat), std::set<std::string>{a.id});
    // prepareChat ran only for the first of the two calls.
    EXPECT_EQ(prepared, 1);
    // Nobody sends the inactive flag: it runs out on its own.
    const Condition flagRanOut = [&] { return seenByB.size() == 2; };
    // B's second report, the one where A's flag ran out.
    co_await waitUntil(flagRanOut, __LINE__);
    EXPECT_TRUE(seenByB.back().empty());
    EXPECT_TRUE(connectionB.typingIn(chat).empty());
    co_await connectionA.stopped();
    co_await connectionB.stopped();
  });
}

TEST(RealtimeWithDevserver, ARevokedTokenKeepsRetryingWhileHttpReportsThe401) {
  testing::Devserver devserver;
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<RelayTransport>());
    const Account a = co_await signIn(plain, kEmailA);
    const auto api = apiAs(devserver.origin(), a);
    // The token is revoked before the connection ever uses it.
    co_await api->logout();

    int signedOut = 0;
    RealtimeConnection connection(devserver.origin(), sessionOf(a, [&] { ++signedOut; }), api, {});
    connection.start();
    // Each refused handshake counts as a failed attempt and is retried after backoff, so two of
    // them show the retry.
    const Condition refusedTwice = [&] { return connection.socket().failedAttempts() >= 2; };
    co_await waitUntil(refusedTwice, __LINE__);
    // Never connected, so the state is still Starting and no connection hook has run.
    EXPECT_EQ(connection.connection(), ConnectionState::Starting);
    EXPECT_EQ(signedOut, 0);  // the socket's refusals end nothing
    // catchUp makes HTTP calls with the revoked token, and their 401 reaches signedOutBy401
    // exactly once.
    co_await connection.catchUp();
    EXPECT_EQ(signedOut, 1);
    co_await connection.stopped();
  });
}

TEST(RealtimeWithDevserver, TwentyNewMessagesWithinASecondMakeOneAcknowledgement) {
  testing::Devserver devserver({"--test-hooks"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<RelayTransport>());
    const Account a = co_await signIn(plain, kEmailA);
    const Account b = co_await signIn(plain, kEmailB);
    const auto transport = std::make_shared<CountingTransport>();
    // The connection's api sends through the counting transport, so its list fetches and
    // acknowledgements are counted.
    const auto api = apiAs(devserver.origin(), a, transport);
    int catchUps = 0;
    int messages = 0;
    RealtimeHooks hooks;
    hooks.afterChatList = [&](const Json&) -> Task<void> {
      ++catchUps;
      co_return;
    };
    hooks.messageNew = [&](const Json&) { ++messages; };
    RealtimeConnection connection(devserver.origin(), sessionOf(a), api, hooks);
    connection.start();
    const Condition caughtUp = [&] { return catchUps == 1; };
    co_await waitUntil(caughtUp, __LINE__);

    const std::vector<std::string> members{a.id, b.id};
    Json events = Json::array();
    for (int i = 0; i < 20; ++i) {
      // Each chat's last_seq of 3 matches the seq of the message B sends into it.
      const std::string chat = co_await makeChat(plain, members, 3);
      events.push_back({{"id", "m" + std::to_string(i)}, {"chat_id", chat}, {"seq", 3}, {"sender_id", b.id}});
    }
    const std::string own = co_await makeChat(plain, members, 1);
    // A's own message: delivered to messageNew but never acknowledged.
    events.push_back({{"id", "mine"}, {"chat_id", own}, {"seq", 1}, {"sender_id", a.id}});
    const std::string event = "message.new";
    co_await emit(plain, a.id, event, events);
    // All 21 events reach messageNew, and the test also waits for the acknowledgement they
    // produce.
    const Condition acknowledged = [&] { return messages == 21 && !transport->ackBodies.empty(); };
    co_await waitUntil(acknowledged, __LINE__);

    EXPECT_EQ(transport->calls["/api/delivered"], 1);
    // The 20 acknowledgements went in one request; A's own message was left out.
    EXPECT_EQ(transport->ackBodies.front().at("acks").size(), 20U);
    const Answer list = co_await api->chats();
    for (const auto& chat : *list) {
      if (chat.at("last_seq") == 0) continue;  // the seeded demo chat, untouched here
      const bool mine = chat.at("id") == own;
      for (const auto& member : chat.at("members")) {
        if (member.at("user").at("id") == a.id) {
          // 3 where the acknowledgement landed. A's own chat stays at 0 because nothing
          // acknowledged it.
          EXPECT_EQ(member.at("delivered_seq"), mine ? 0 : 3);
        }
      }
    }

    // Catching up twice at once fetches the chat list once, and queues the
    // one chat still beyond the user's delivered mark.
    const int listed = transport->calls["/api/chats"];
    // Lets the spawned second catchUp tell this coroutine that it has finished.
    Signal second;
    spawn(withCaptures([&]() -> Task<void> {
      co_await connection.catchUp();
      second.resolve({});
    }));
    co_await connection.catchUp();
    co_await second;
    // The second call joined the first, so the chat list was fetched once more, not twice.
    EXPECT_EQ(transport->calls["/api/chats"], listed + 1);
    const Condition acknowledgedAgain = [&] { return transport->ackBodies.size() == 2; };
    co_await waitUntil(acknowledgedAgain, __LINE__);
    // The own chat's delivered mark of 0 is below its last_seq of 1, so this catch-up acknowledges
    // seq 1; the 20 chats already at 3 are left out.
    EXPECT_EQ(transport->ackBodies.back(), Json::parse(R"({"acks":[{"chat_id":")" + own + R"(","seq":1}]})"));
    co_await connection.stopped();
  });
}

}  // namespace
}  // namespace velna::core
