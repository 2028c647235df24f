/*
 * Runs the channel and its client against each other in one process, with streams opened over test
 * storage. The fixture's runner calls each task inline on the accepting thread, so one connection
 * is fully served before the next is accepted. The tests check that answers match range serving
 * for several ranges and an unknown id, and that a damaged chunk fails only the reads that cover
 * it. They also check that a wrong token gets no answer and causes no storage request, that
 * interrupt() ends a read the host is holding, and which protocol lines parse.
 */
#include "host/io/media_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "host/io/media_channel_client.h"
#include "host/io/media_channel_protocol.h"
#include "host/io/media_streams.h"
#include "host/io/testing/media_storage.h"

namespace velna::host {
namespace {

using testing::Storage;
using testing::openStream;
using testing::plaintext;

// One address for the whole test program, made on first use in the test temporary folder. Each
// fixture binds it anew, and the channel's destructor unlinks the socket, so tests can run one
// after another.
const MediaChannelAddress& address() {
  static const MediaChannelAddress made = *newMediaChannelAddress(::testing::TempDir());
  return made;
}

class MediaChannelTest : public ::testing::Test {
 protected:
  Storage storage;
  MediaStreams streams;
  // Served on the accepting thread itself: enough for one client at a time.
  MediaChannel channel{address(), streams, mediaHttpClient(), [](std::function<void()> task) { task(); }};
  MediaChannelClient client{address().path, address().token};
};

TEST_F(MediaChannelTest, AnswersAsTheSchemeWithTheStreamSize) {
  const std::string plain = plaintext(5000);
  const std::string id = openStream(streams, storage.put("/clip", plain, 1024), plain.size(), 1024);
  struct Case {
    std::uint64_t first, last;
    int status;
    std::string body;
  };
  // The cases are the full stream, an inner range of 3100 - 1000 + 1 = 2101 bytes, a range past
  // the end cut to the last 10 bytes, and a range starting at the size, which gets 416 with an
  // empty body.
  const Case cases[] = {
      {0, 4999, 206, plain},
      {1000, 3100, 206, plain.substr(1000, 2101)},
      {4990, 9000, 206, plain.substr(4990)},
      {5000, 6000, 416, ""},
  };
  for (const auto& c : cases) {
    const auto answer = client.read(id, c.first, c.last);
    ASSERT_TRUE(answer) << c.first;
    EXPECT_EQ(answer->head.status, c.status) << c.first;
    EXPECT_EQ(answer->head.size, plain.size()) << c.first;
    EXPECT_EQ(answer->body, c.body) << c.first;
  }
  // An id no stream has gives 404 with size 0.
  const auto unknown = client.read(std::string(32, 'a'), 0, 10);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->head.status, 404);
  EXPECT_EQ(unknown->head.size, 0u);
}

TEST_F(MediaChannelTest, ADamagedChunkIsRefusedAndTheRestStillServed) {
  const std::string plain = plaintext(4096);
  const std::string id = openStream(streams, storage.put("/clip", plain, 1024), plain.size(), 1024);
  // Offset 2 * 1040 + 5 lies past the first two stored chunks. That is why the read of plain bytes
  // 0…2047 below still succeeds while the full read gets 422.
  storage.object("/clip")[2 * 1040 + 5] ^= 1;
  EXPECT_EQ(client.read(id, 0, 4095).value().head.status, 422);
  const auto before = client.read(id, 0, 2047);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->head.status, 206);
  EXPECT_EQ(before->body, plain.substr(0, 2048));
}

TEST_F(MediaChannelTest, ARequestWithoutTheTokenIsNotAnswered) {
  const std::string plain = plaintext(2000);
  const std::string id = openStream(streams, storage.put("/clip", plain, 1024), plain.size(), 1024);
  std::string wrong = address().token;
  // Changes only the first character, so the wrong token has the right length and fails the byte
  // comparison, not the length check.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  MediaChannelClient stranger(address().path, wrong);
  EXPECT_FALSE(stranger.read(id, 0, 10));
  // The host drops the request before it reaches storage.
  EXPECT_TRUE(storage.requests().empty());
  EXPECT_TRUE(client.read(id, 0, 10));
}

TEST(MediaChannelClientTest, InterruptEndsAReadTheHostHasNotAnswered) {
  const auto held = *newMediaChannelAddress(::testing::TempDir());
  std::vector<std::function<void()>> waiting;
  std::mutex mutex;
  MediaStreams streams;
  // This runner only queues tasks, so the accepted connection stays open and unanswered while the
  // client waits for the head.
  MediaChannel channel(held, streams, mediaHttpClient(), [&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    waiting.push_back(std::move(task));
  });
  MediaChannelClient client(held.path, held.token);
  std::thread reader([&] { EXPECT_FALSE(client.read(std::string(32, 'a'), 0, 10)); });
  // Spins until the connection has been accepted and queued. By then the client's socket is
  // published in fd_, so interrupt() can shut it down.
  for (;;) {
    std::lock_guard lock(mutex);
    if (!waiting.empty()) break;
  }
  client.interrupt();
  reader.join();
  // Between interrupt() and resume(), a read fails at once without connecting.
  EXPECT_FALSE(client.read(std::string(32, 'a'), 0, 10));
  client.resume();
  // Runs the held tasks so they close their descriptors and release the connection count before
  // the channel is destroyed.
  for (auto& task : waiting) task();
}

TEST(MediaChannelProtocolTest, RequestLines) {
  const auto parsed = parseMediaChannelRequest("tok abc 10 20");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(formatMediaChannelRequest(*parsed), "tok abc 10 20\n");
  // Each bad line breaks one rule: the field count, a doubled, leading or trailing space, first
  // above last, a sign, a value past 2^64-1, or a hexadecimal prefix.
  for (const char* bad : {"", "tok abc 10", "tok abc 10 20 30", "tok  abc 10 20", "tok abc 20 10", "tok abc +1 2",
                          "tok abc 1 18446744073709551616", "tok abc 1 2 ", " abc 1 2", "tok abc 0x1 2"}) {
    EXPECT_FALSE(parseMediaChannelRequest(bad)) << bad;
  }
}

TEST(MediaChannelProtocolTest, AnswerHeads) {
  const auto head = parseMediaChannelHead("206 5000 2101");
  ASSERT_TRUE(head);
  EXPECT_EQ(formatMediaChannelHead(*head), "206 5000 2101\n");
  // A status above 999, a negative status and a fourth field are refused.
  for (const char* bad : {"", "206 5000", "1000 1 1", "-1 1 1", "206 5000 21 01"}) {
    EXPECT_FALSE(parseMediaChannelHead(bad)) << bad;
  }
}

}  // namespace
}  // namespace velna::host
