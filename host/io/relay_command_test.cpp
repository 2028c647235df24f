/*
 * Drives api_fetch and api_fetch_cancel end to end against a local test server. The RelayHost
 * fixture wires a Dispatcher, Channels and RelayState together. The tests check four things. The
 * head answers the command while the body arrives as raw channel messages ending in an end marker.
 * A large body waits within the queue's byte bound. Bad descriptions and refused addresses fail
 * before anything is sent. Cancelling answers a waiting request as cancelled and removes its
 * in-flight entry.
 */
#include "host/io/relay_command.h"

#include <gtest/gtest.h>

#include <future>

#include "core/web/address.h"
#include "core/api/testing/test_server.h"
#include "core/http/relay_client.h"
#include "core/http/relay_texts.h"

namespace velna::host {
namespace {

using core::testing::httpAnswer;
using core::testing::ReceivedRequest;
using core::testing::ServerAnswer;
using core::testing::TestServer;
using Json = nlohmann::json;

struct RelayHost {
  Channels channels;
  RelayState state{"Velna/0.1.26 (Linux)"};
  // The dispatcher's runner calls each task at once on the calling thread.
  Dispatcher dispatcher{[](std::function<void()> task) { task(); }};
  RelayHost() { installRelayCommands(dispatcher, channels, state); }

  // Turns the callback Reply into a future. The promise is held by a shared_ptr so that the copied
  // lambda can set it.
  std::future<Answer> call(std::string_view name, std::string payload, bool raw,
                           std::map<std::string, std::string> headers = {}) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    dispatcher.dispatch(name, std::move(payload), raw, std::move(headers),
                        Reply(std::string(name), [answer](Answer value) { answer->set_value(std::move(value)); }));
    return future;
  }

  // Builds the description that api_fetch reads from the x-velna-fetch header, URL-encoded. A
  // non-empty body makes the request a POST and is sent as the raw payload.
  std::future<Answer> fetch(const std::string& url, std::uint32_t channel, std::string body = {}) {
    const Json description{{"method", body.empty() ? "GET" : "POST"}, {"url", url},
                           {"headers", Json::array({Json::array({"X-A", "1"})})}, {"channel", channel}};
    return call("api_fetch", std::move(body), true, {{"x-velna-fetch", core::encodeComponent(description.dump())}});
  }

  Answer cancel(std::uint32_t channel) { return call("api_fetch_cancel", Json{{"id", channel}}.dump(), false).get(); }

  // Blocks until the channel calls back with its next message.
  ChannelMessage next(std::uint32_t channel) {
    std::promise<ChannelMessage> message;
    channels.next(channel, [&](ChannelMessage received) { message.set_value(std::move(received)); });
    return message.get_future().get();
  }

  std::size_t inFlight() {
    std::lock_guard lock(state.mutex);
    return state.inFlight.size();
  }
};

std::string failureOf(const Answer& answer) {
  const auto* failure = std::get_if<Failure>(&answer);
  return failure != nullptr ? failure->text : "(no failure)";
}

TEST(RelayCommand, AnswersTheHeadAndStreamsTheBody) {
  TestServer server([](const ReceivedRequest& received) { return httpAnswer(201, "made " + received.body); });
  RelayHost host;
  const Answer head = host.fetch(server.origin() + "/things", 5, "x").get();
  ASSERT_TRUE(std::holds_alternative<Json>(head));
  const Json& json = std::get<Json>(head);
  EXPECT_EQ(json["status"], 201);
  EXPECT_EQ(json["statusText"], "Created");
  EXPECT_EQ(json["url"], server.origin() + "/things");
  EXPECT_EQ(json["headers"][0], Json::array({"content-type", "application/json"}));
  std::string body;
  ChannelMessage message = host.next(5);
  // Raw messages are body chunks, and the first message of another kind is the terminal JSON.
  for (; message.kind == ChannelMessage::Kind::Raw; message = host.next(5)) body += message.body;
  EXPECT_EQ(body, "made x");
  EXPECT_EQ(message.body, R"({"end":true})");
  EXPECT_EQ(server.requests().at(0).header("x-a"), "1");
  // The entry goes once the transfer has ended.
  while (host.inFlight() != 0) std::this_thread::yield();
}

TEST(RelayCommand, ABodyThePageDoesNotPullWaitsWithinTheQueuesBytesAndStillEnds) {
  const std::string sent(3 * Channels::kMaxQueuedBytes, 'b');
  TestServer server([&](const ReceivedRequest&) { return httpAnswer(200, sent); });
  RelayHost host;
  ASSERT_TRUE(std::holds_alternative<Json>(host.fetch(server.origin() + "/big", 4).get()));
  // The transfer waits for the page once the queue is nearly full.
  while (host.channels.queuedBytes(4) < Channels::kMaxQueuedBytes / 2) std::this_thread::yield();
  // At least half the bound is queued by now, so these pulls happen while the transfer is held
  // back. Each pull must still find the queue within its bound.
  std::size_t received = 0;
  ChannelMessage message = host.next(4);
  for (; message.kind == ChannelMessage::Kind::Raw; message = host.next(4)) {
    received += message.body.size();
    EXPECT_LE(host.channels.queuedBytes(4), Channels::kMaxQueuedBytes);
  }
  EXPECT_EQ(received, sent.size());
  EXPECT_EQ(message.body, R"({"end":true})");
  while (host.inFlight() != 0) std::this_thread::yield();
}

TEST(RelayCommand, RefusesBeforeSending) {
  RelayHost host;
  // "%7B" decodes to a lone "{", which cannot be read as a description.
  EXPECT_EQ(failureOf(host.call("api_fetch", "", true, {{"x-velna-fetch", "%7B"}}).get()), core::kRequestUnreadable);
  // This address is answered with kAddressRefused, and like the unreadable call it leaves no
  // in-flight entry.
  EXPECT_EQ(failureOf(host.fetch("http://10.0.0.1/", 1).get()), core::kAddressRefused);
  EXPECT_EQ(host.inFlight(), 0u);
}

TEST(RelayCommand, CancellingEndsTheRequest) {
  TestServer server([](const ReceivedRequest& received) {
    // The /head request gets empty answer text, so its fetch stays waiting on a head. /body
    // announces 100 bytes and sends five, so its body stays open.
    if (received.target == "/head") return ServerAnswer{"", true};
    return ServerAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst", true};
  });
  RelayHost host;
  EXPECT_TRUE(std::holds_alternative<Json>(host.cancel(77)));  // unknown ids are fine

  auto waiting = host.fetch(server.origin() + "/head", 8);
  while (server.requests().empty()) std::this_thread::yield();
  EXPECT_TRUE(std::holds_alternative<Json>(host.cancel(8)));
  EXPECT_EQ(failureOf(waiting.get()), core::kRequestCancelled);

  EXPECT_TRUE(std::holds_alternative<Json>(host.fetch(server.origin() + "/body", 9).get()));
  EXPECT_EQ(host.next(9).body, "first");
  host.cancel(9);
  // Waits until the server counts two abandoned requests. By then channel 9's entry must be gone.
  server.waitForAbandoned(2);
  EXPECT_EQ(host.inFlight(), 0u);
  // No terminal message follows an abort: the next pull is still waiting
  // when the channel closes.
  std::promise<ChannelMessage> after;
  host.channels.next(9, [&](ChannelMessage message) { after.set_value(std::move(message)); });
  host.channels.close(9);
  EXPECT_EQ(after.get_future().get().kind, ChannelMessage::Kind::Closed);
}

}  // namespace
}  // namespace velna::host
