// The realtime connection against the devserver's real Socket.IO server.
#include <gtest/gtest.h>

#include <thread>

#include "core/api/curl_transport.h"
#include "core/api/testing/devserver.h"
#include "core/realtime/realtime_connection.h"
#include "core/runtime/blocking_call.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using namespace std::chrono_literals;

constexpr const char* kPassword = "velna-demo-pass";

// Counts the requests that leave for each path, then sends them on.
class CountingTransport final : public Transport {
 public:
  std::map<std::string, int> calls;
  std::vector<Json> ackBodies;

  Task<TransportResponse> fetch(TransportRequest request) override {
    const std::string path = request.url.substr(request.url.find('/', request.url.find("//") + 2));
    ++calls[path];
    if (path == "/api/delivered" && request.body) ackBodies.push_back(Json::parse(*request.body));
    co_return co_await next_.fetch(std::move(request));
  }

 private:
  CurlTransport next_;
};

struct Account {
  std::string token;
  std::string id;
};

Task<Account> signIn(ApiClient& api, const std::string& email) {
  const Answer answer = co_await api.passwordLogin(email, kPassword, "native");
  co_return Account{answer->at("token").get<std::string>(), answer->at("user").at("id").get<std::string>()};
}

// Waits for something the connection does on its own. The limit only keeps
// a broken build from hanging; it is far beyond any honest wait.
Task<void> waitUntil(const std::function<bool()>& condition, const char* what) {
  for (int i = 0; i < 12000; ++i) {
    if (condition()) co_return;
    co_await sleepFor(10ms);
  }
  ADD_FAILURE() << "gave up waiting for " << what;
  throw std::runtime_error(what);
}

Task<void> emit(ApiClient& api, const std::string& userId, const std::string& event, Json payloads) {
  Json body{{"user_id", userId}, {"event", event}, {"payloads", std::move(payloads)}};
  co_await api.request("POST", "/test/emit", std::move(body));
}

Task<std::string> makeChat(ApiClient& api, std::vector<std::string> members, int lastSeq) {
  Json body{{"member_ids", std::move(members)}, {"last_seq", lastSeq}};
  const Answer answer = co_await api.request("POST", "/test/chats", std::move(body));
  co_return answer->at("id").get<std::string>();
}

RealtimeSession sessionOf(const Account& account, std::function<void()> on401 = {}) {
  return RealtimeSession{account.id, [token = account.token] { return std::optional(token); }, std::move(on401)};
}

TEST(RealtimeWithDevserver, ConnectsCatchesUpAndReconnectsAfterTheServerRestarts) {
  testing::Devserver devserver({"--test-hooks"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<CurlTransport>());
    const Account a = co_await signIn(plain, "demo-a@velna.test");
    auto api = std::make_shared<ApiClient>(devserver.origin(), [&] { return std::optional(a.token); },
                                           std::make_shared<CurlTransport>());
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
    RealtimeConnection connection(devserver.origin(), sessionOf(a), api, hooks);
    EXPECT_EQ(connection.connection(), ConnectionState::Starting);
    connection.start();
    co_await waitUntil([&] { return catchUps == 1; }, "the first connection's catch-up");
    EXPECT_EQ(connection.socket().transportName(), "websocket");
    co_await emit(plain, a.id, "me.updated", Json::array({nullptr}));
    co_await waitUntil([&] { return meUpdates == 1; }, "me.updated");

    BlockingCall restart([](std::function<void()> work) { std::thread(std::move(work)).detach(); },
                         [&] { devserver.restart(); });
    co_await restart;
    co_await waitUntil([&] { return catchUps == 2; }, "the catch-up after reconnecting");
    EXPECT_EQ(states, (std::vector<std::string>{"online", "offline", "online"}));
    co_await emit(plain, a.id, "me.updated", Json::array({nullptr}));
    co_await waitUntil([&] { return meUpdates == 2; }, "me.updated after reconnecting");
    co_await connection.stopped();
  });
}

TEST(RealtimeWithDevserver, FallsBackToLongPollingAndCarriesTypingBothWays) {
  testing::Devserver devserver({"--test-hooks", "--polling-only"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<CurlTransport>());
    const Account a = co_await signIn(plain, "demo-a@velna.test");
    const Account b = co_await signIn(plain, "demo-b@velna.test");
    const std::string chat = co_await makeChat(plain, {a.id, b.id}, 0);
    auto api = std::make_shared<ApiClient>(devserver.origin(), TokenSource{}, std::make_shared<CurlTransport>());

    std::vector<std::set<std::string>> seenByB;
    RealtimeHooks hooksOfB;
    hooksOfB.typingChanged = [&](const std::string& chatId, const std::set<std::string>& users) {
      EXPECT_EQ(chatId, chat);
      seenByB.push_back(users);
    };
    int prepared = 0;
    RealtimeHooks hooksOfA;
    hooksOfA.prepareChat = [&](const std::string&) { ++prepared; };
    RealtimeConnection connectionA(devserver.origin(), sessionOf(a), api, hooksOfA);
    RealtimeConnection connectionB(devserver.origin(), sessionOf(b), api, hooksOfB);
    connectionA.start();
    connectionB.start();
    co_await waitUntil([&] {
      return connectionA.connection() == ConnectionState::Online && connectionB.connection() == ConnectionState::Online;
    }, "both connections");
    EXPECT_EQ(connectionA.socket().transportName(), "polling");

    connectionA.sendTyping(chat, true);
    connectionA.sendTyping(chat, true);  // within 3 s: not sent again, not prepared again
    co_await waitUntil([&] { return !seenByB.empty(); }, "the typing flag");
    EXPECT_EQ(seenByB.front(), std::set<std::string>{a.id});
    EXPECT_EQ(connectionB.typingIn(chat), std::set<std::string>{a.id});
    EXPECT_EQ(prepared, 1);
    // Nobody sends the inactive flag: it runs out on its own.
    co_await waitUntil([&] { return seenByB.size() == 2; }, "the typing flag to run out");
    EXPECT_TRUE(seenByB.back().empty());
    EXPECT_TRUE(connectionB.typingIn(chat).empty());
    co_await connectionA.stopped();
    co_await connectionB.stopped();
  });
}

TEST(RealtimeWithDevserver, ARevokedTokenKeepsRetryingWhileHttpReportsThe401) {
  testing::Devserver devserver;
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<CurlTransport>());
    const Account a = co_await signIn(plain, "demo-a@velna.test");
    auto api = std::make_shared<ApiClient>(devserver.origin(), [&] { return std::optional(a.token); },
                                           std::make_shared<CurlTransport>());
    co_await api->logout();

    int signedOut = 0;
    RealtimeConnection connection(devserver.origin(), sessionOf(a, [&] { ++signedOut; }), api, {});
    connection.start();
    co_await waitUntil([&] { return connection.socket().failedAttempts() >= 2; }, "a second refused handshake");
    EXPECT_EQ(connection.connection(), ConnectionState::Starting);
    EXPECT_EQ(signedOut, 0);  // the socket's refusals end nothing
    co_await connection.catchUp();
    EXPECT_EQ(signedOut, 1);
    co_await connection.stopped();
  });
}

TEST(RealtimeWithDevserver, TwentyNewMessagesWithinASecondMakeOneAcknowledgement) {
  testing::Devserver devserver({"--test-hooks"});
  runOnLoop([&]() -> Task<void> {
    ApiClient plain(devserver.origin(), {}, std::make_shared<CurlTransport>());
    const Account a = co_await signIn(plain, "demo-a@velna.test");
    const Account b = co_await signIn(plain, "demo-b@velna.test");
    auto transport = std::make_shared<CountingTransport>();
    auto api = std::make_shared<ApiClient>(devserver.origin(), [&] { return std::optional(a.token); }, transport);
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
    co_await waitUntil([&] { return catchUps == 1; }, "the first catch-up");

    Json events = Json::array();
    std::vector<std::string> chats;
    for (int i = 0; i < 20; ++i) {
      chats.push_back(co_await makeChat(plain, {a.id, b.id}, 3));
      events.push_back({{"id", "m" + std::to_string(i)}, {"chat_id", chats.back()}, {"seq", 3}, {"sender_id", b.id}});
    }
    const std::string own = co_await makeChat(plain, {a.id, b.id}, 1);
    events.push_back({{"id", "mine"}, {"chat_id", own}, {"seq", 1}, {"sender_id", a.id}});
    co_await emit(plain, a.id, "message.new", events);
    co_await waitUntil([&] { return messages == 21 && !transport->ackBodies.empty(); }, "the acknowledgement");

    EXPECT_EQ(transport->calls["/api/delivered"], 1);
    ASSERT_EQ(transport->ackBodies.front().at("acks").size(), 20U);
    const Answer list = co_await api->chats();
    for (const auto& chat : *list) {
      const bool mine = chat.at("id") == own;
      for (const auto& member : chat.at("members")) {
        if (member.at("user").at("id") == a.id) EXPECT_EQ(member.at("delivered_seq"), mine ? 0 : 3);
      }
    }

    // Catching up twice at once fetches the chat list once, and queues the
    // one chat still beyond the user's delivered mark.
    const int listed = transport->calls["/api/chats"];
    Signal second;
    spawn(withCaptures([&]() -> Task<void> {
      co_await connection.catchUp();
      second.resolve({});
    }));
    co_await connection.catchUp();
    co_await second;
    EXPECT_EQ(transport->calls["/api/chats"], listed + 1);
    co_await waitUntil([&] { return transport->ackBodies.size() == 2; }, "the catch-up's acknowledgement");
    EXPECT_EQ(transport->ackBodies.back(), Json::parse(R"({"acks":[{"chat_id":")" + own + R"(","seq":1}]})"));
    co_await connection.stopped();
  });
}

}  // namespace
}  // namespace velna::core
