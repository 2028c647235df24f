/*
 * Tests rateLimitText with each test pinning the process time zone through LocalZone, so local
 * clock times and day boundaries are fixed. The cases cover the seconds threshold and its
 * rounding, each code's wording, explicit offsets, zone-less times, bare dates, and inputs that
 * must give nothing.
 */
#include "core/api/rate_limit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace velna::core {
namespace {

using Clock = std::chrono::system_clock;

// Builds a UTC instant from calendar fields, so the result does not depend on TZ.
Clock::time_point utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
  return std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)) +
         std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// Only the code and retryAt vary; the other constructor arguments stay fixed.
ApiError refusal(std::optional<std::string> code, std::optional<std::string> retryAt) {
  return ApiError(429, "Too many texts.", std::move(code), false, std::move(retryAt));
}

// Sets the local time zone for one test (POSIX rules need no zone files).
class LocalZone {
 public:
  // Saves any existing TZ before overwriting it, and calls tzset so the C library rereads the
  // zone. The destructor restores or unsets TZ so later tests see the earlier zone.
  explicit LocalZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// One row: the error code, the retryAt text, and the exact sentence expected.
struct Case {
  std::optional<std::string> code;
  std::string retryAt;
  std::string text;
};

TEST(RateLimitText, WordsTheWaitForEachLimit) {
  LocalZone zone("UTC0");
  // now sits 250 ms past the minute, which exposes the rounding up. Five seconds plus 250 ms ahead
  // is exactly 5 s, while 50 ms ahead rounds up to 1 second. 89.0 s stays in seconds, but 89.5 s
  // rounds to 90 and switches to the clock form.
  const auto now = utc(2026, 3, 5, 12, 0) + std::chrono::milliseconds(250);
  const std::vector<Case> cases = {
      {"sms_invite_cooldown", "2026-03-05T12:00:05.250Z",
       "You just texted this number. You can send another text in 5 seconds."},
      {"sms_invite_cooldown", "2026-03-05T12:00:00.300Z",
       "You just texted this number. You can send another text in 1 second."},
      {"sms_invite_cooldown", "2026-03-05T11:00:00.000Z",
       "You just texted this number. You can send another text in 1 second."},
      {"sms_invite_cooldown", "2026-03-05T12:01:29.250Z",
       "You just texted this number. You can send another text in 89 seconds."},
      {"sms_invite_cooldown", "2026-03-05T12:01:29.750Z",
       "You just texted this number. You can send another text at 12:01."},
      {"sms_invite_number_daily", "2026-03-05T18:30:00.000Z",
       "You have texted this number 3 times today. You can send another text at 18:30."},
      {"sms_invite_daily", "2026-03-06T08:05:00Z",
       "You have sent 10 texted invites today. You can send another tomorrow at 08:05."},
      {"too_many", "2026-04-07T09:00:00.000Z", "You can send another text on 7 April at 09:00."},
      {std::nullopt, "2027-01-02T23:59:00.000Z", "You can send another text on 2 January 2027 at 23:59."},
      {std::nullopt, "2026-03-05T14:00:00+01:00", "You can send another text at 13:00."},
      {std::nullopt, "2026-03-05T09:00:00.5-0500", "You can send another text at 14:00."},
      {std::nullopt, "2026-03-07", "You can send another text on 7 March at 00:00."},
  };
  // Streaming retryAt names the failing row in the test output.
  for (const auto& c : cases) EXPECT_EQ(rateLimitText(refusal(c.code, c.retryAt), now), c.text) << c.retryAt;
}

// now is 23:00 local, so an instant two hours later crosses local midnight and reads as
// "tomorrow", even though it is the same day in UTC.
TEST(RateLimitText, CountsDaysInTheLocalTimeZone) {
  LocalZone zone("XYZ-10");  // ten hours ahead of UTC
  const auto now = utc(2026, 3, 5, 13, 0);  // 23:00 local
  EXPECT_EQ(rateLimitText(refusal("sms_invite_cooldown", "2026-03-05T15:00:00Z"), now),
            "You just texted this number. You can send another text tomorrow at 01:00.");
  // Without an offset the instant is local time.
  EXPECT_EQ(rateLimitText(refusal(std::nullopt, "2026-03-06T09:30:00"), now),
            "You can send another text tomorrow at 09:30.");
}

TEST(RateLimitText, GivesNothingWithoutAReadableInstant) {
  LocalZone zone("UTC0");
  const auto now = utc(2026, 3, 5, 12, 0);
  // Each input fails a different check: empty text, not a date, an impossible day, hour 25, an
  // offset without minutes, trailing text, a five-digit year, and a year past kLastYear.
  for (const std::string bad : {"", "soon", "2026-02-30T00:00:00Z", "2026-03-05T25:00:00Z", "2026-03-05T12:00:00+2",
                                "2026-03-05T12:00:00Zjunk", "99999-01-01T00:00:00Z", "9999-01-01T00:00:00Z"}) {
    EXPECT_EQ(rateLimitText(refusal("sms_invite_cooldown", bad), now), std::nullopt) << bad;
  }
  // A missing retryAt also gives nothing.
  EXPECT_EQ(rateLimitText(refusal("sms_invite_cooldown", std::nullopt), now), std::nullopt);
}

}  // namespace
}  // namespace velna::core
