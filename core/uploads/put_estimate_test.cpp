#include "core/uploads/put_estimate.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

using std::chrono::milliseconds;
using Clock = PutEstimate::Clock;

TEST(PutEstimate, ShowsWhatWasSeenNoFasterThanTheLearnedRateAndNeverLess) {
  PutRate rate;
  const Clock::time_point start{};
  PutEstimate estimate(rate, 1 << 20, start);
  struct Step {
    std::uint64_t seen;
    milliseconds at;
    std::uint64_t shown;
  } steps[] = {
      {1 << 20, milliseconds(0), 0},          // all in the socket at once: nothing yet
      {1 << 20, milliseconds(100), 6400},     // 64 bytes a millisecond
      {1000, milliseconds(200), 6400},        // a redirect starting again: never back
      {20000, milliseconds(1000), 20000},     // what was seen caps it
      {2 << 20, milliseconds(60000), 1 << 20},  // never past the body
  };
  for (const Step& step : steps) {
    estimate.seen(step.seen);
    EXPECT_EQ(estimate.shown(start + step.at), step.shown) << step.at.count();
  }
}

TEST(PutEstimate, FinishedTransfersTeachTheRateAndFailuresForgetIt) {
  PutRate rate;
  const Clock::time_point start{};
  PutEstimate small(rate, kLearnedPutMinimum - 1, start);
  small.finished(start + milliseconds(1));
  EXPECT_EQ(rate.bytesPerMs(), kStartingPutRate);

  PutEstimate large(rate, 1 << 20, start);
  large.finished(start + milliseconds(128));  // 8192 bytes a millisecond
  EXPECT_EQ(large.shown(start), 1u << 20);
  EXPECT_EQ(rate.bytesPerMs(), (kStartingPutRate + 8192) / 2);

  // The next PUT moves at the learned rate.
  PutEstimate next(rate, 1 << 20, start);
  next.seen(1 << 20);
  EXPECT_EQ(next.shown(start + milliseconds(10)), static_cast<std::uint64_t>(rate.bytesPerMs() * 10));
  next.failed();
  EXPECT_EQ(rate.bytesPerMs(), kStartingPutRate);

  PutEstimate instant(rate, 1 << 20, start);
  instant.finished(start);  // faster than the clock: counted as 1 ms
  EXPECT_EQ(rate.bytesPerMs(), (kStartingPutRate + (1 << 20)) / 2);
}

}  // namespace
}  // namespace velna::core
