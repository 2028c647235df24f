// The connection's timing rules, driven with a clock the test holds:
// reconnection backoff, typing expiry and throttles, acknowledgement batches.
#include <gtest/gtest.h>

#include "core/realtime/delivery_acks.h"
#include "core/realtime/reconnect_backoff.h"
#include "core/realtime/typing.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

using std::chrono::milliseconds;

// The cases pin the formula. A one-second base doubles per attempt, is scaled by 1 + spread/2, and
// is then capped at 5000 ms. Attempt 2 with spread 1 gives 6000, capped to 5000. Attempt 3 with
// spread -1 gives 8000 × 0.5 = 4000, which shows the cap is applied after the spread.
TEST(ReconnectBackoff, DoublesSpreadsByHalfAndCaps) {
  const struct {
    unsigned attempt;
    double spread;
    long long delay;
  } cases[] = {
      {0, 0.0, 1000}, {0, -1.0, 500}, {0, 1.0, 1500}, {1, 0.0, 2000}, {1, -1.0, 1000},
      {2, 0.0, 4000}, {2, 1.0, 5000}, {2, -1.0, 2000}, {3, -1.0, 4000}, {3, 0.0, 5000},
      {40, -1.0, 5000}, {1000, 0.5, 5000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reconnectDelay(c.attempt, c.spread).count(), c.delay) << c.attempt << " " << c.spread;
  }
  // Samples of randomSpread must stay within the range that reconnectDelay expects.
  for (int i = 0; i < 100; ++i) {
    const double spread = randomSpread();
    EXPECT_GE(spread, -1.0);
    EXPECT_LE(spread, 1.0);
  }
}

TEST(TypingList, AFlagRenewedWithinSixSecondsStaysThenRunsOutOnItsOwn) {
  TypingList list;
  const auto start = TypingClock::time_point{};
  EXPECT_TRUE(list.update("c", "u", true, start));
  // The renewal moves the expiry from 6000 to 10000 ms.
  EXPECT_FALSE(list.update("c", "u", true, start + milliseconds(4000)));  // renewed, not a change
  EXPECT_TRUE(list.expire(start + milliseconds(6000)).empty());         // 6 s after the first only
  EXPECT_EQ(list.typingIn("c"), std::set<std::string>{"u"});
  EXPECT_EQ(list.nextExpiry(), start + milliseconds(10000));
  EXPECT_TRUE(list.expire(start + milliseconds(9999)).empty());
  // Expiry is inclusive: a flag running out at exactly 10000 ms is dropped at 10000.
  EXPECT_EQ(list.expire(start + milliseconds(10000)), std::vector<std::string>{"c"});
  EXPECT_TRUE(list.typingIn("c").empty());
  EXPECT_EQ(list.nextExpiry(), std::nullopt);
}

TEST(TypingList, InactiveFlagsRemoveAtOnceAndChatsAreSeparate) {
  TypingList list;
  const auto now = TypingClock::time_point{};
  list.update("c1", "a", true, now);
  list.update("c1", "b", true, now + milliseconds(1000));
  list.update("c2", "a", true, now);
  EXPECT_TRUE(list.update("c1", "a", false, now));
  EXPECT_FALSE(list.update("c1", "a", false, now));  // nothing to remove
  EXPECT_FALSE(list.update("c9", "a", false, now));
  EXPECT_EQ(list.typingIn("c1"), std::set<std::string>{"b"});
  // c2's flag was set at 0 and so ends at 6000; b in c1 was set at 1000 and lasts to 7000.
  EXPECT_EQ(list.expire(now + milliseconds(6000)), std::vector<std::string>{"c2"});
  EXPECT_EQ(list.typingIn("c1"), std::set<std::string>{"b"});
}

TEST(TypingThrottle, OneActiveFlagPerThreeSecondsAndInactiveAlways) {
  TypingThrottle throttle;
  const auto start = TypingClock::time_point{};
  std::vector<int> sentAt;
  // Typing continuously, a key every half second for ten seconds.
  for (int at = 0; at <= 10000; at += 500) {
    if (throttle.shouldSend("c", true, start + milliseconds(at))) sentAt.push_back(at);
  }
  // Sends are kept only when at least 3000 ms have passed since the last one sent. The key at
  // exactly 3000 therefore goes, and the five keys between are held back.
  EXPECT_EQ(sentAt, (std::vector<int>{0, 3000, 6000, 9000}));
  EXPECT_TRUE(throttle.shouldSend("c", false, start + milliseconds(10100)));
  EXPECT_TRUE(throttle.shouldSend("c", false, start + milliseconds(10200)));
  EXPECT_TRUE(throttle.shouldSend("c", true, start + milliseconds(10300)));  // the stop reset the timer
  EXPECT_TRUE(throttle.shouldSend("other", true, start + milliseconds(10300)));

  // Preparation has its own per-chat throttle of 60 s and is independent of the send timer.
  EXPECT_TRUE(throttle.shouldPrepare("c", start));
  EXPECT_FALSE(throttle.shouldPrepare("c", start + milliseconds(59999)));
  EXPECT_TRUE(throttle.shouldPrepare("c", start + milliseconds(60000)));
}

TEST(DeliveryMarks, KeepTheHighestPerChatAndComeOutInBatches) {
  DeliveryMarks marks;
  marks.add("a", 5);
  marks.add("a", 3);
  marks.add("b", 1);
  marks.add("a", 7);
  // take keeps one mark per chat, with the highest sequence number seen.
  EXPECT_EQ(marks.take(10), (std::vector<DeliveryMark>{{"a", 7}, {"b", 1}}));
  EXPECT_TRUE(marks.empty());

  // 1203 chats drain in batches of kAckBatchSize, 500 here, leaving 203 for the last batch.
  for (int i = 0; i < 1203; ++i) marks.add("chat-" + std::to_string(i), i + 1);
  EXPECT_EQ(marks.take(kAckBatchSize).size(), 500U);
  EXPECT_EQ(marks.take(kAckBatchSize).size(), 500U);
  EXPECT_EQ(marks.take(kAckBatchSize).size(), 203U);
  EXPECT_TRUE(marks.empty());
}

TEST(DeliveryMarks, AFailedBatchGoesBackBelowNewerMarks) {
  DeliveryMarks marks;
  marks.add("a", 4);
  marks.add("b", 2);
  const auto failed = marks.take(kAckBatchSize);
  marks.add("a", 9);  // arrived while the batch was out
  // Putting the failed a=4 back after a=9 arrived must not lower the chat's mark.
  for (const auto& mark : failed) marks.add(mark.chatId, mark.seq);
  EXPECT_EQ(marks.take(kAckBatchSize), (std::vector<DeliveryMark>{{"a", 9}, {"b", 2}}));
  // ackBody sends each mark as an object with chat_id and seq.
  EXPECT_EQ(ackBody({{"a", 9}}), Json::parse(R"([{"chat_id":"a","seq":9}])"));
}

// A connection that stops leaves no collection waiting behind it (under the
// sanitizers a waiting one shows as a leak once the loop ends), and sends
// nothing it had collected.
TEST(DeliveryAcks, StoppingEndsTheCollectionWithoutSending) {
  std::vector<Json> sent;
  testing::runOnLoop([&]() -> Task<void> {
    DeliveryAcks acks([&sent](Json batch) -> Task<void> {
      sent.push_back(std::move(batch));
      co_return;
    });
    acks.queue("a", 3);
    // stop comes before the collection time has passed, and the queue after it must also be
    // ignored.
    acks.stop();
    acks.queue("b", 5);
    // Waiting 200 ms past kAckCollectTime means a collection still pending would have sent by now.
    co_await sleepFor(kAckCollectTime + milliseconds(200));
  });
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace velna::core
