/*
 * Tests for Channels, the per-id queues the host fills and the page pulls from one message at a
 * time. A pull either takes a queued message at once or leaves its callback waiting, and the next
 * send then serves that callback. The tests also fix the limits on the number of channels, on
 * queued messages and on queued bytes.
 */
#include "host/bridge/channels.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velna::host {
namespace {

using Kind = ChannelMessage::Kind;

ChannelMessage json(std::string body) { return {Kind::Json, std::move(body)}; }

TEST(Channels, MessagesArriveInOrderWhetherQueuedOrAwaited) {
  Channels channels;
  std::vector<std::string> seen;
  // The callback records only bodies, so Json and Raw messages look the same in seen.
  auto pull = [&](std::uint32_t id) { return channels.next(id, [&](ChannelMessage m) { seen.push_back(m.body); }); };

  ASSERT_TRUE(channels.open(7));
  channels.send(7, json("1"));
  channels.send(7, {Kind::Raw, "2"});
  pull(7);
  pull(7);
  pull(7);  // waits
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  // A pull is already waiting, so this send hands the message straight to its callback inside the
  // send call, and seen grows before the next line.
  channels.send(7, json("3"));
  EXPECT_EQ(seen.back(), "3");
}

TEST(Channels, SendLatestKeepsOnlyTheNewestUnpulledMessage) {
  Channels channels;
  std::vector<std::string> seen;
  auto pull = [&] { channels.next(4, [&](ChannelMessage m) { seen.push_back(m.body); }); };
  ASSERT_TRUE(channels.open(4));
  // Each sendLatest replaces the message not yet pulled, so three sends leave only one.
  channels.sendLatest(4, json("a"));
  channels.sendLatest(4, json("b"));
  channels.sendLatest(4, json("c"));
  pull();
  pull();  // waits: nothing older than "c" was kept
  EXPECT_EQ(seen, (std::vector<std::string>{"c"}));
  channels.sendLatest(4, json("d"));  // a waiting pull takes it at once
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "d"}));
}

TEST(Channels, APullBeforeTheCommandOpensTheChannel) {
  Channels channels;
  std::string got;
  // next accepts an id that open has not named yet, and open afterwards still succeeds.
  ASSERT_TRUE(channels.next(9, [&](ChannelMessage m) { got = m.body; }));
  ASSERT_TRUE(channels.open(9));  // the command naming it arrives second
  ASSERT_TRUE(channels.send(9, json("head")));
  EXPECT_EQ(got, "head");
}

TEST(Channels, CloseEndsTheWaitingPullAndDropsLaterSends) {
  Channels channels;
  std::vector<Kind> kinds;
  channels.open(3);
  channels.next(3, [&](ChannelMessage m) { kinds.push_back(m.kind); });
  // Closing answers the waiting pull with a Closed message rather than leaving it pending.
  EXPECT_TRUE(channels.close(3));
  EXPECT_EQ(kinds, std::vector<Kind>{Kind::Closed});
  EXPECT_FALSE(channels.send(3, json("late")));
  EXPECT_FALSE(channels.close(3));  // unknown channel
  EXPECT_FALSE(channels.close(12345));
  EXPECT_EQ(channels.openCount(), 0u);
}

TEST(Channels, ASecondPullSupersedesTheFirst) {
  Channels channels;
  std::vector<std::string> first, second;
  channels.next(1, [&](ChannelMessage m) { first.push_back(m.kind == Kind::Closed ? "closed" : m.body); });
  // The second callback displaces the first, which is answered at once with Closed; the send then
  // reaches only the second.
  channels.next(1, [&](ChannelMessage m) { second.push_back(m.body); });
  channels.send(1, json("x"));
  EXPECT_EQ(first, std::vector<std::string>{"closed"});
  EXPECT_EQ(second, std::vector<std::string>{"x"});
}

TEST(Channels, BoundsWhatAnUnreadPageCanMakeTheHostHold) {
  Channels channels;
  // Ids 0 through kMaxChannels - 1 fill the table, so the id kMaxChannels is refused by both open
  // and next.
  for (std::uint32_t id = 0; id < Channels::kMaxChannels; ++id) ASSERT_TRUE(channels.open(id));
  EXPECT_FALSE(channels.open(Channels::kMaxChannels));
  EXPECT_FALSE(channels.next(Channels::kMaxChannels, [](ChannelMessage) {}));
  for (std::size_t i = 0; i < Channels::kMaxQueued; ++i) ASSERT_TRUE(channels.send(0, json("m")));
  EXPECT_FALSE(channels.send(0, json("overflow")));
}

TEST(Channels, QueuesAreBoundedInBytesButAlwaysTakeOneMessage) {
  Channels channels;
  // Two messages of half the byte bound fill it exactly, so even a one-byte message is refused
  // after them.
  const std::string half(Channels::kMaxQueuedBytes / 2, 'x');
  ASSERT_TRUE(channels.open(2));
  EXPECT_TRUE(channels.send(2, {Kind::Raw, half}));
  EXPECT_TRUE(channels.send(2, {Kind::Raw, half}));
  EXPECT_FALSE(channels.send(2, {Kind::Raw, "y"}));
  EXPECT_EQ(channels.queuedBytes(2), Channels::kMaxQueuedBytes);

  // A pulled message makes room again.
  channels.next(2, [](ChannelMessage) {});
  EXPECT_EQ(channels.queuedBytes(2), half.size());
  EXPECT_TRUE(channels.send(2, {Kind::Raw, "y"}));

  // A message larger than the bound still passes an empty queue.
  ASSERT_TRUE(channels.open(3));
  EXPECT_TRUE(channels.send(3, {Kind::Raw, std::string(Channels::kMaxQueuedBytes + 1, 'z')}));
  EXPECT_FALSE(channels.send(3, {Kind::Raw, "y"}));
  // An id that was never opened reports zero queued bytes rather than failing.
  EXPECT_EQ(channels.queuedBytes(99), 0u);
}

// sendLast is accepted where send is refused, and it is pulled after every message queued before
// it.
TEST(Channels, TheLastMessagePassesAFullQueue) {
  // Full by count and full by bytes.
  for (const auto& [count, size] : {std::pair{Channels::kMaxQueued, std::size_t{1}},
                                    std::pair{std::size_t{2}, Channels::kMaxQueuedBytes / 2}}) {
    Channels channels;
    ASSERT_TRUE(channels.open(6));
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(channels.send(6, {Kind::Raw, std::string(size, 'b')}));
    ASSERT_FALSE(channels.send(6, {Kind::Raw, "b"}));
    EXPECT_TRUE(channels.sendLast(6, json(R"({"end":true})")));
    std::string last;
    // count + 1 pulls take the count filled messages and then the end marker, which must be the
    // last body seen.
    for (std::size_t i = 0; i <= count; ++i) channels.next(6, [&](ChannelMessage m) { last = m.body; });
    EXPECT_EQ(last, R"({"end":true})");
    EXPECT_EQ(channels.queuedBytes(6), 0u);
    channels.close(6);
    EXPECT_FALSE(channels.sendLast(6, json(R"({"end":true})")));
  }
}

// Four threads send 200 messages each as "thread:index"; every thread must reach 199, so all 800
// messages have to be queued.
TEST(Channels, SendsFromManyThreadsKeepEachSendersOrder) {
  Channels channels;
  channels.open(5);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) channels.send(5, json(std::to_string(t) + ":" + std::to_string(i)));
    });
  }
  for (auto& s : senders) s.join();
  std::vector<int> last(4, -1);
  for (int n = 0; n < 800; ++n) {
    channels.next(5, [&](ChannelMessage m) {
      const auto colon = m.body.find(':');
      const int t = std::stoi(m.body.substr(0, colon));
      const int i = std::stoi(m.body.substr(colon + 1));
      // Messages from different threads may interleave, but each thread's indexes must arrive one
      // after another without gaps.
      EXPECT_EQ(i, last[t] + 1);
      last[t] = i;
    });
  }
  EXPECT_EQ(last, std::vector<int>(4, 199));
}

}  // namespace
}  // namespace velna::host
