/*
 * Checks that stop() ends a read the test server never answers and refuses later reads. The first
 * read runs on its own thread, and the test waits until the server has seen that request before
 * stopping the client.
 */
#include "host/io/media_http_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/api/testing/test_server.h"

namespace velna::host {
namespace {

using core::testing::ReceivedRequest;
using core::testing::ServerAnswer;
using core::testing::TestServer;

// A store that takes the request and never answers.
TEST(MediaHttpClient, StopEndsAStalledReadAndRefusesLaterOnes) {
  TestServer stalled([](const ReceivedRequest&) { return ServerAnswer{"", true}; });
  MediaHttpClient client;
  const auto read = [&] {
    return client.getRange(stalled.origin() + "/clip", 0, 1039, [](long, std::string_view) { return true; });
  };
  auto pending = std::async(std::launch::async, read);
  while (stalled.requests().empty()) std::this_thread::yield();

  client.stop();
  EXPECT_EQ(pending.get().outcome, StorageAnswer::Outcome::NoAnswer);
  stalled.waitForAbandoned(1);

  EXPECT_EQ(read().outcome, StorageAnswer::Outcome::NoAnswer);
  // The read after stop() never reached the server.
  EXPECT_EQ(stalled.requests().size(), 1u);
}

}  // namespace
}  // namespace velna::host
