/*
 * Exercises RelayClient against local test servers. Each test starts transfers with a
 * RecordingSink and checks what the sink heard and what the server received. The cases cover the
 * rebuilt request, head and body delivery, redirects, connection failures, aborts, proxies from
 * the environment and certificate checks.
 */
#include "core/http/relay_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/api/testing/test_server.h"
#include "core/http/relay_texts.h"
#include "core/http/testing/recording_sink.h"
#include "core/http/testing/tls_server.h"

namespace velna::core {
namespace {

using testing::httpAnswer;
using testing::ReceivedRequest;
using testing::ServerAnswer;
using testing::TestServer;
using testing::RecordingSink;

// Requests are built through checkRequest, the same way the relay's callers build them.
RelayRequest request(std::string method, const std::string& url, std::string body = {}, HeaderPairs headers = {}) {
  return checkRequest(method, url, headers, std::move(body));
}

// Blocks until the transfer ends and returns the sink. waitForEnd answers nullopt on success,
// otherwise the failure text.
std::shared_ptr<RecordingSink> fetch(RelayClient& client, RelayRequest relayRequest) {
  auto sink = std::make_shared<RecordingSink>();
  client.start(std::move(relayRequest), sink);
  sink->waitForEnd();
  return sink;
}

// Each method is sent with and without a body. Content-length appears only when a body exists,
// even an empty one, and no content type is ever added for a request that set none.
TEST(RelayClient, SendsTheRequestAsRebuilt) {
  TestServer server([](const ReceivedRequest&) { return httpAnswer(200, "{}"); });
  RelayClient client;
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> contentLength;
  };
  // POST and PATCH carry empty bodies of length 0, while GET and DELETE carry none.
  const std::vector<Case> cases = {{"GET", "", std::nullopt}, {"POST", "", "0"},     {"PUT", "abc", "3"},
                                   {"DELETE", "", std::nullopt}, {"PATCH", "", "0"}, {"OPTIONS", "x", "1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(fetch(client, request(c.method, server.origin() + "/a?b=1", c.body, {{"X-Trace", "1"}}))->waitForEnd(),
              std::nullopt);
  }
  const auto received = server.requests();
  ASSERT_EQ(received.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(received[i].method, cases[i].method);
    EXPECT_EQ(received[i].target, "/a?b=1");
    EXPECT_EQ(received[i].body, cases[i].body);
    EXPECT_EQ(received[i].header("content-length"), cases[i].contentLength);
    EXPECT_EQ(received[i].header("x-trace"), "1");
    EXPECT_EQ(received[i].header("user-agent"), "Velna/0.1.26 (Linux)");
    EXPECT_EQ(received[i].header("content-type"), std::nullopt);
  }
}

// A 404 is an answer, not a failure. Header names are lowered, a byte that is not UTF-8 is
// replaced, blanks are trimmed, and repeated names keep their order.
TEST(RelayClient, ReportsTheHeadThenTheBody) {
  TestServer server([](const ReceivedRequest&) {
    return httpAnswer(404, "hello", {{"X-One", "a"}, {"X-Bytes", "\xFF"}, {"X-One", "  b  "}});
  });
  RelayClient client;
  // A sink that is busy for a while still gets the whole body.
  auto sink = std::make_shared<RecordingSink>(3);
  client.start(request("GET", server.origin() + "/missing"), sink);
  EXPECT_EQ(sink->waitForEnd(), std::nullopt);
  const auto head = sink->head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_EQ(head->statusText, "Not Found");
  EXPECT_EQ(head->url, server.origin() + "/missing");
  EXPECT_EQ(head->headers, (HeaderPairs{{"x-one", "a"},
                                        {"x-bytes", "\xEF\xBF\xBD"},
                                        {"x-one", "b"},
                                        {"content-length", "5"},
                                        {"connection", "close"}}));
  EXPECT_EQ(sink->body(), "hello");
}

// "/hop/N" redirects N more times, then answers.
ServerAnswer hops(const ReceivedRequest& received) {
  // substr(5) skips "/hop/", leaving the count.
  const int left = std::atoi(received.target.substr(5).c_str());
  if (left == 0) return httpAnswer(200, received.method + " " + received.body);
  return httpAnswer(302, "moved", {{"Location", "/hop/" + std::to_string(left - 1)}});
}

TEST(RelayClient, FollowsAtMostTenRedirects) {
  TestServer server(hops);
  RelayClient client;
  // Ten redirects from "/hop/10" reach "/hop/0", and visited stays within the limit.
  const auto ten = fetch(client, request("POST", server.origin() + "/hop/10", "data"));
  EXPECT_EQ(ten->waitForEnd(), std::nullopt);
  EXPECT_EQ(ten->head()->url, server.origin() + "/hop/0");
  EXPECT_EQ(ten->body(), "GET ");  // a POST redirected by 302 goes on as a GET without body
  // The eleventh redirect exceeds the limit, so the transfer fails before any head reaches the
  // sink.
  const auto eleven = fetch(client, request("GET", server.origin() + "/hop/11"));
  EXPECT_EQ(eleven->waitForEnd(), kRedirectRefused);
  EXPECT_FALSE(eleven->head());
}

TEST(RelayClient, ARedirectWhereTheRelayDoesNotGoIsTheAnswer) {
  TestServer server([](const ReceivedRequest&) {
    // addressAllowed refuses this target, so the 307 and its body are delivered as the answer.
    return httpAnswer(307, "elsewhere", {{"Location", "http://10.1.2.3/"}});
  });
  RelayClient client;
  const auto sink = fetch(client, request("GET", server.origin() + "/go"));
  EXPECT_EQ(sink->waitForEnd(), std::nullopt);
  EXPECT_EQ(sink->head()->status, 307);
  EXPECT_EQ(sink->head()->headers.front(), (std::pair<std::string, std::string>{"location", "http://10.1.2.3/"}));
  EXPECT_EQ(sink->body(), "elsewhere");
}

TEST(RelayClient, CredentialsDoNotFollowToAnotherOrigin) {
  TestServer server([](const ReceivedRequest& received) {
    if (received.target == "/start") {
      const std::string other = "http://localhost:" + received.header("host")->substr(10) + "/next";
      return httpAnswer(307, "", {{"Location", other}});
    }
    return httpAnswer(200, received.header("authorization").value_or("none"));
  });
  RelayClient client;
  const auto sink = fetch(client, request("GET", server.origin() + "/start", {}, {{"Authorization", "Bearer t"}}));
  EXPECT_EQ(sink->waitForEnd(), std::nullopt);
  EXPECT_EQ(sink->body(), "none");
}

TEST(RelayClient, ConnectionFailuresHaveTheirTexts) {
  // A listener whose queue is full never completes another handshake.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length);
  }
  const std::string port = std::to_string(ntohs(address.sin_port));

  RelaySettings impatient;
  impatient.connectTimeout = std::chrono::milliseconds(500);
  RelayClient client(impatient);
  EXPECT_EQ(fetch(client, request("GET", "http://127.0.0.1:" + port + "/"))->waitForEnd(), kTimedOut);
  for (const int fd : fillers) close(fd);
  close(listener);
  // Nothing listens there any more.
  EXPECT_EQ(fetch(client, request("GET", "http://127.0.0.1:" + port + "/"))->waitForEnd(), kConnectFailed);
}

// "/head" never sends a head; "/body" sends a head and 5 of 100 promised bytes, then holds the
// connection open.
TEST(RelayClient, AbortedTransfersReportNothingMore) {
  TestServer server([](const ReceivedRequest& received) {
    if (received.target == "/head") return ServerAnswer{"", true};
    return ServerAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst", true};
  });
  RelayClient client;
  auto waiting = std::make_shared<RecordingSink>();
  client.start(request("GET", server.origin() + "/head"), waiting);
  auto streaming = std::make_shared<RecordingSink>();
  const TransferId id = client.start(request("GET", server.origin() + "/body"), streaming);
  streaming->waitForChunk();
  client.abort(id);
  // id - 1 is the waiting transfer, since ids rise by one; 9999 is unknown and must be ignored.
  client.abort(id - 1);
  client.abort(9999);
  // Waits until the server sees both connections dropped, so every report the client would make
  // has happened.
  server.waitForAbandoned(2);
  EXPECT_FALSE(waiting->head());
  EXPECT_FALSE(waiting->ended());
  EXPECT_EQ(streaming->body(), "first");
  EXPECT_FALSE(streaming->ended());
}

TEST(RelayClient, ProxiesComeFromTheEnvironment) {
  TestServer target([](const ReceivedRequest&) { return httpAnswer(200, "direct"); });
  TestServer proxy([](const ReceivedRequest& received) { return httpAnswer(200, "proxied " + received.target); });
  const std::string url = target.origin() + "/x";
  // Each client reads the environment when built, so the variable is set before making the client.
  // The proxy gets the absolute address as its target.
  setenv("HTTP_PROXY", proxy.origin().c_str(), 1);
  const auto viaProxy = fetch(*std::make_unique<RelayClient>(), request("GET", url));
  // NO_PROXY matching the target host bypasses the proxy for the next client.
  setenv("NO_PROXY", "127.0.0.1", 1);
  const auto bypassing = fetch(*std::make_unique<RelayClient>(), request("GET", url));
  unsetenv("HTTP_PROXY");
  unsetenv("NO_PROXY");
  EXPECT_EQ(viaProxy->body(), "proxied " + url);
  EXPECT_EQ(bypassing->body(), "direct");
}

// A client trusting the test authority connects; one using the system store refuses the
// certificate and reports a connect failure.
TEST(RelayClient, VerifiesServerCertificates) {
  testing::TlsServer server;
  RelaySettings trustingTheTestAuthority;
  trustingTheTestAuthority.caFile = server.caFile();
  RelayClient trusting(trustingTheTestAuthority);
  const auto trusted = fetch(trusting, request("GET", server.origin() + "/"));
  EXPECT_EQ(trusted->waitForEnd(), std::nullopt);
  EXPECT_EQ(trusted->head()->status, 200);
  EXPECT_EQ(trusted->head()->url, server.origin() + "/");
  RelayClient systemStore;
  EXPECT_EQ(fetch(systemStore, request("GET", server.origin() + "/"))->waitForEnd(), kConnectFailed);
}

}  // namespace
}  // namespace velna::core
