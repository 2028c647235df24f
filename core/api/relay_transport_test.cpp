/*
 * Tests RelayTransport against a local TestServer, with each fetch awaited from a coroutine that
 * runOnLoop runs on an event loop. The tests check what reaches the server after the request
 * checks and how the head and body come back. They also check that every kind of missing answer
 * gives one TransportError text and that invalid requests never reach the server. Finally, they
 * check that destroying the transport cancels ordinary transfers while keepalive ones complete.
 */
#include "core/api/relay_transport.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/api/testing/test_server.h"
#include "core/runtime/deferred.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/http/relay_client.h"

namespace velna::core {
namespace {

using testing::httpAnswer;
using testing::ReceivedRequest;
using testing::runOnLoop;
using testing::ServerAnswer;
using testing::TestServer;

// Builds a bodiless GET for the given url. Tests then change its method, body, headers or
// keepalive.
TransportRequest get(std::string url) {
  TransportRequest request;
  request.method = "GET";
  request.url = std::move(url);
  return request;
}

// An address on 127.0.0.1 where nothing listens.
std::string closedAddress() {
  return "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()) + "/api/me";
}

// One row: the method and body given to fetch, then the Content-Length header and body the server
// should see.
struct Sending {
  std::string method;
  std::optional<std::string> body;
  std::optional<std::string> contentLength;  // as the server received it
  std::string received;
};

TEST(RelayTransport, SendsMethodBodyAndHeadersAsGiven) {
  TestServer server([](const ReceivedRequest&) { return httpAnswer(200, "{}"); });
  // GET drops a given body entirely. POST and PATCH without a body still announce a length of 0.
  // DELETE sends a length only when it has a body.
  const std::vector<Sending> cases = {
      {"GET", std::nullopt, std::nullopt, ""},
      {"GET", "dropped", std::nullopt, ""},
      {"POST", std::nullopt, "0", ""},
      {"POST", "{\"a\":1}", "7", "{\"a\":1}"},
      {"PUT", "abc", "3", "abc"},
      {"PATCH", std::nullopt, "0", ""},
      {"DELETE", std::nullopt, std::nullopt, ""},
      {"DELETE", "x", "1", "x"},
  };
  runOnLoop([&]() -> Task<void> {
    RelayTransport transport;
    for (const auto& c : cases) {
      TransportRequest request = get(server.origin() + "/echo?a=1");
      request.method = c.method;
      request.body = c.body;
      // Headers the checks must drop or override sit beside ones that must pass. The caller's
      // Cookie, Host, Content-Length and Connection must not reach the server as given, while
      // X-Trace and the empty X-Empty arrive unchanged.
      request.headers = {{"X-Trace", "1"}, {"Cookie", "a=b\n"}, {"Host", "evil.test"}, {"Content-Length", "99"},
                         {"Connection", "upgrade"}, {"X-Empty", ""}};
      const TransportResponse response = co_await transport.fetch(std::move(request));
      EXPECT_EQ(response.status, 200);
    }
  });
  // Read after runOnLoop returns, when every fetch has completed, so the server has recorded all
  // eight requests in order.
  const auto received = server.requests();
  ASSERT_EQ(received.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(received[i].method, cases[i].method);
    EXPECT_EQ(received[i].target, "/echo?a=1");
    EXPECT_EQ(received[i].body, cases[i].received);
    EXPECT_EQ(received[i].header("content-length"), cases[i].contentLength);
    EXPECT_EQ(received[i].header("x-trace"), "1");
    EXPECT_EQ(received[i].header("x-empty"), "");
    EXPECT_EQ(received[i].header("user-agent"), std::string(kRelayUserAgent));
    EXPECT_EQ(received[i].header("host"), server.origin().substr(7));
    EXPECT_EQ(received[i].header("cookie"), std::nullopt);
    EXPECT_EQ(received[i].header("content-type"), std::nullopt);
    EXPECT_EQ(received[i].header("expect"), std::nullopt);
    EXPECT_NE(received[i].header("connection"), "upgrade");
  }
  EXPECT_EQ(kRelayUserAgent, "Velna/0.1.26 (Linux)");
}

TEST(RelayTransport, ReadsTheHeadAndBody) {
  TestServer server([](const ReceivedRequest& request) {
    // The redirect is followed, so the response carries the final URL and the 404 answer rather
    // than the 302.
    if (request.target == "/start") return httpAnswer(302, "", {{"Location", "/final"}});
    return httpAnswer(404, "hello", {{"X-One", "a"}, {"X-Bytes", "\xFF"}, {"X-Two", "  b  "}});
  });
  runOnLoop([&]() -> Task<void> {
    RelayTransport transport;
    const TransportResponse response = co_await transport.fetch(get(server.origin() + "/start"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.statusText, "Not Found");
    EXPECT_EQ(response.url, server.origin() + "/final");
    // Header names come back lower-cased and the spaces around a value are trimmed. The 0xFF byte
    // comes back replaced, and the server's own Content-Length and Connection headers are
    // included.
    EXPECT_EQ(response.headers, (Headers{{"x-one", "a"},
                                          {"x-bytes", "\xEF\xBF\xBD"},
                                          {"x-two", "b"},
                                          {"content-length", "5"},
                                          {"connection", "close"}}));
    EXPECT_EQ(response.body, "hello");
    EXPECT_EQ(response.bodyError, std::nullopt);
  });
}

TEST(RelayTransport, ABodyCutOffAfterTheHeadIsMarked) {
  TestServer server([](const ReceivedRequest&) {
    // The head announces 100 bytes, but only a few follow before the connection closes. Since the
    // head has arrived, fetch still answers with status 200 and marks bodyError instead of
    // throwing.
    return ServerAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"id\":"};
  });
  runOnLoop([&]() -> Task<void> {
    RelayTransport transport;
    const TransportResponse response = co_await transport.fetch(get(server.origin() + "/api/me"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.bodyError, std::string(kNoAnswerText));
  });
}

TEST(RelayTransport, NoAnswerFailsWithOneText) {
  TestServer garbage([](const ReceivedRequest&) { return ServerAnswer{"NOT HTTP AT ALL\r\n\r\n"}; });
  TestServer silent([](const ReceivedRequest&) { return ServerAnswer{""}; });
  // Three ways to get no HTTP answer: nothing listening, a reply that is not HTTP, and a server
  // that sends nothing. All three must throw TransportError with kNoAnswerText.
  for (const std::string& url : {closedAddress(), garbage.origin() + "/api/me", silent.origin() + "/api/me"}) {
    runOnLoop([&]() -> Task<void> {
      RelayTransport transport;
      try {
        co_await transport.fetch(get(url));
        ADD_FAILURE() << url;
      } catch (const TransportError& error) {
        EXPECT_EQ(error.what(), kNoAnswerText) << url;
      }
    });
  }
}

TEST(RelayTransport, RefusesRequestsThatCannotBeSent) {
  TestServer server([](const ReceivedRequest&) { return httpAnswer(200, "{}"); });
  const std::string me = server.origin() + "/api/me";
  // Each row holds a method, url, headers and the exact refusal text. The rows cover a non-http
  // address, a method containing a space or an embedded CR LF header line, an invalid header name,
  // and header values containing a line feed or DEL.
  const std::vector<std::tuple<std::string, std::string, Headers, std::string>> cases = {
      {"GET", "file:///etc/passwd", {}, "Velna does not call that address."},
      {"GE T", me, {}, "That method is not valid."},
      {"GET\r\nX-Injected: 1", me, {}, "That method is not valid."},
      {"GET", me, {{"Bad Name", "x"}}, "A header name is not valid."},
      {"GET", me, {{"X-A", "a\nb"}}, "A header value is not valid."},
      {"GET", me, {{"X-A", "a\x7F"}}, "A header value is not valid."},
  };
  runOnLoop([&]() -> Task<void> {
    RelayTransport transport;
    for (const auto& [method, url, headers, text] : cases) {
      TransportRequest request = get(url);
      request.method = method;
      request.headers = headers;
      try {
        co_await transport.fetch(std::move(request));
        ADD_FAILURE() << text;
      } catch (const TransportError& error) {
        EXPECT_EQ(error.what(), text);
      }
    }
  });
  // Refusals happen before any transfer starts, so the server receives nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST(RelayTransport, ClosingCancelsTransfersButFinishesKeepaliveOnes) {
  // The server handler runs on another thread, so it reaches the loop through an atomic pointer
  // and post.
  std::atomic<EventLoop*> loop = nullptr;
  Signal bothArrived;
  std::atomic<int> arrived = 0;
  TestServer server([&](const ReceivedRequest&) {
    // bothArrived is resolved on the loop only once both requests have reached the server, so the
    // reset below happens with both transfers open.
    if (++arrived == 2) loop.load()->post([&] { bothArrived.resolve({}); });
    return ServerAnswer{httpAnswer(200, "{}").bytes, false, std::chrono::milliseconds(200)};
  });
  runOnLoop([&]() -> Task<void> {
    loop = EventLoop::current();
    auto transport = std::make_unique<RelayTransport>();
    Deferred<std::string> kept;
    Deferred<std::string> dropped;
    // send reports the status, or "cancelled", through its Deferred, so the outer coroutine can
    // await both outcomes after the transport is gone.
    auto send = [&](bool keepalive, Deferred<std::string> outcome) -> Task<void> {
      TransportRequest request = get(server.origin() + (keepalive ? "/keep" : "/drop"));
      request.keepalive = keepalive;
      try {
        outcome.resolve(std::to_string((co_await transport->fetch(std::move(request))).status));
      } catch (const Cancelled&) {
        outcome.resolve("cancelled");
      }
    };
    spawn(send(true, kept));
    spawn(send(false, dropped));
    co_await bothArrived;
    transport.reset();  // waits for the keepalive request
    // The keepalive fetch holds its own references to the client and the open set, so it still
    // completes with 200. The other request was aborted by the destructor and settled as
    // Cancelled.
    EXPECT_EQ(co_await kept, "200");
    EXPECT_EQ(co_await dropped, "cancelled");
  });
}

}  // namespace
}  // namespace velna::core
