// ApiClient over real HTTP: the relay transport against a local server that
// gives the answers the devserver never gives.
#include <gtest/gtest.h>

#include <atomic>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/api/testing/outcome.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/api/testing/test_server.h"

namespace velna::core {
namespace {

using testing::httpAnswer;
using testing::outcomeOf;
using testing::ReceivedRequest;
using testing::runOnLoop;
using testing::ServerAnswer;
using testing::TestServer;

// One fresh server per case, so each answer is read alone through markRead and summarised by
// outcomeOf. A 204 gives nothing, and an empty, cut-off or shorter-than-declared 200 body is
// unreadable. An HTML 500 falls back to the default detail with a null code, and a JSON error
// keeps its detail, code, upgrade flag and retry time.
TEST(ApiClientOverHttp, ReadsEveryKindOfAnswer) {
  const std::vector<std::pair<ServerAnswer, std::string>> cases = {
      {ServerAnswer{"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"}, "nothing"},
      {httpAnswer(200, R"({"id":"u1"})"), R"(json {"id":"u1"})"},
      {httpAnswer(200, ""), "unreadable"},
      {httpAnswer(200, R"({"id":"ab)"), "unreadable"},
      {ServerAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"id\":\"ab"}, "unreadable"},
      {httpAnswer(500, "<html><body>Internal error</body></html>", {{"Content-Type", "text/html"}}),
       "error 500 | Something went wrong. Try again. | null | no upgrade | null"},
      {httpAnswer(429, R"({"detail":"Wait a moment.","error":"sms_invite_cooldown","retry_at":"2026-03-05T12:00:05.000Z"})"),
       "error 429 | Wait a moment. | sms_invite_cooldown | no upgrade | 2026-03-05T12:00:05.000Z"},
      {httpAnswer(426, R"({"detail":"Update Velna to go on.","error":"upgrade","upgrade":true})"),
       "error 426 | Update Velna to go on. | upgrade | upgrade | null"},
  };
  for (const auto& [answer, outcome] : cases) {
    TestServer server([&](const ReceivedRequest&) { return answer; });
    runOnLoop([&]() -> Task<void> {
      ApiClient api(server.origin(), {}, std::make_shared<RelayTransport>());
      EXPECT_EQ(co_await outcomeOf(api.markRead("c1", 5)), outcome);
    });
  }
}

// A query value of nullopt is left out, and false is sent as "false". A parameter already in the
// path with the same name is replaced where it stands, while other path parameters stay.
TEST(ApiClientOverHttp, QueryLeavesOutWhatIsNotGivenAndSendsFalse) {
  TestServer server([](const ReceivedRequest&) { return httpAnswer(200, "[]"); });
  const Query query{{"a", std::nullopt}, {"b", false}, {"c", true}};
  runOnLoop([&]() -> Task<void> {
    ApiClient api(server.origin(), {}, std::make_shared<RelayTransport>());
    // Only limit and thread reach the target, because the two nullopt arguments are omitted.
    co_await api.messages("c1", 20, std::nullopt, std::nullopt, false);
    co_await api.request("GET", "/api/x?keep=1&b=old", std::nullopt, query);
  });
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].target, "/api/chats/c1/messages?limit=20&thread=false");
  EXPECT_EQ(received[1].target, "/api/x?keep=1&b=false&c=true");
}

// The server sets a cookie on the first answer, and the second request must still carry none. With
// a base address, only the bearer token authenticates.
TEST(ApiClientOverHttp, SendsNoCookiesWithABaseAddress) {
  TestServer server([](const ReceivedRequest&) {
    return httpAnswer(200, "{}", {{"Content-Type", "application/json"}, {"Set-Cookie", "session=s3cr3t; Path=/"}});
  });
  runOnLoop([&]() -> Task<void> {
    ApiClient api(server.origin(), [] { return std::string("t"); }, std::make_shared<RelayTransport>());
    co_await api.me();
    co_await api.me();
  });
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  for (const auto& request : received) {
    EXPECT_EQ(request.header("cookie"), std::nullopt);
    EXPECT_EQ(request.header("authorization"), "Bearer t");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
}

// 2500 numbers give three slices of 1000, 1000 and 500. The canned answers overlap (a in slices
// one and two, b in one and three), so the result keeps a, b, c in first-seen order with their
// last values.
TEST(ApiClientOverHttp, MatchesContactsInSlicesOfAThousand) {
  const std::vector<Json> answers = {
      Json::array({Json{{"id", "a"}, {"v", 1}}, Json{{"id", "b"}, {"v", 1}}}),
      Json::array({Json{{"id", "c"}, {"v", 2}}, Json{{"id", "a"}, {"v", 2}}}),
      Json::array({Json{{"id", "b"}, {"v", 3}}}),
  };
  std::atomic<std::size_t> calls = 0;
  // Each request takes the next canned answer in arrival order.
  TestServer server([&](const ReceivedRequest&) { return httpAnswer(200, answers.at(calls++).dump()); });
  std::vector<std::string> numbers;
  for (int i = 0; i < 2500; ++i) numbers.push_back("+44770090" + std::to_string(1000 + i));

  Json matched;
  runOnLoop([&]() -> Task<void> {
    ApiClient api(server.origin(), {}, std::make_shared<RelayTransport>());
    matched = co_await api.matchAllContacts(numbers);
  });
  EXPECT_EQ(matched, Json::array({Json{{"id", "a"}, {"v", 2}}, Json{{"id", "b"}, {"v", 3}}, Json{{"id", "c"}, {"v", 2}}}));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  const std::size_t sizes[] = {1000, 1000, 500};
  std::size_t start = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].method, "POST");
    EXPECT_EQ(received[i].target, "/api/contacts/match");
    const auto slice = std::vector<std::string>(numbers.begin() + static_cast<std::ptrdiff_t>(start),
                                                numbers.begin() + static_cast<std::ptrdiff_t>(start + sizes[i]));
    // Each body is an object with a "numbers" array holding exactly that slice.
    EXPECT_EQ(Json::parse(received[i].body), (Json{{"numbers", slice}}));
    start += sizes[i];
  }
}

// The server never answers; instead it has the client loop cancel the token once the request has
// arrived. Both calls must throw Cancelled, and only one request may ever reach the server.
TEST(ApiClientOverHttp, CancellingAbortsTheTransfer) {
  std::atomic<EventLoop*> loop = nullptr;
  CancellationSource source;
  TestServer server([&](const ReceivedRequest&) {
    // The cancel is posted onto the client's loop rather than called directly from the handler.
    // The loop pointer is set before the first request goes out.
    loop.load()->post([&] { source.cancel(); });  // once the request has arrived
    return ServerAnswer{"", true};
  });
  runOnLoop([&]() -> Task<void> {
    loop = EventLoop::current();
    ApiClient api(server.origin(), {}, std::make_shared<RelayTransport>());
    const RequestOptions options{.signal = source.token()};
    EXPECT_THROW(co_await api.me(options), Cancelled);
    // A token cancelled before the call sends nothing.
    EXPECT_THROW(co_await api.chats(options), Cancelled);
  });
  // Waits until the server has seen its one connection abandoned, which shows that the cancelled
  // transfer was really aborted and that chats never sent anything.
  server.waitForAbandoned(1);
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velna::core
