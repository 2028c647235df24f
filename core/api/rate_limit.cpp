/*
 * Turns a rate-limit refusal into a sentence for the user. InstantReader parses the error's
 * retryAt text into an instant, the error code picks a sentence template, and waitPhrase fills the
 * template's {when} placeholder with a wait measured from the given now. Waits under 90 seconds
 * are counted in seconds. Longer ones become a local clock time, with "tomorrow", a day and month,
 * or a year added when the time falls beyond today. Every local-time conversion goes through the C
 * library, so the output follows the process's TZ setting.
 */
#include "core/api/rate_limit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

namespace velna::core {

namespace {

using Clock = std::chrono::system_clock;

// Inclusive bounds, checked in read only after the calendar date itself has been validated.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2200;

constexpr std::string_view kWhen = "{when}";
// rateLimitText scans every entry and the last match wins. Each wording holds kWhen, and only its
// first occurrence is replaced.
constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
    {"sms_invite_cooldown", "You just texted this number. You can send another text {when}."},
    {"sms_invite_number_daily", "You have texted this number 3 times today. You can send another text {when}."},
    {"sms_invite_daily", "You have sent 10 texted invites today. You can send another {when}."},
};
constexpr std::string_view kOtherText = "You can send another text {when}.";

// Indexed by tm_mon, where 0 is January.
constexpr std::array<std::string_view, 12> kMonths{"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};

// Reads the ISO 8601 forms the web platform's date parser takes.
class InstantReader {
 public:
  explicit InstantReader(std::string_view text) : text_(text) {}

  // Consumes the date, then an optional time, then an optional zone, advancing at_ as it goes; a
  // malformed field or any leftover character yields nullopt. For example, "T09:00:00.5-0500"
  // reads 09:00:00.500 and adds five hours, giving 14:00:00.500 UTC.
  std::optional<Clock::time_point> read() {
    int year = 0, month = 0, day = 0;
    if (!number(4, year) || !accept("-") || !number(2, month) || !accept("-") || !number(2, day)) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Beyond these years the clock's count of nanoseconds would overflow.
    if (!date.ok() || year < kFirstYear || year > kLastYear) return std::nullopt;
    if (at_ == text_.size()) return std::chrono::sys_days(date);  // a date alone is UTC midnight

    int hour = 0, minute = 0, second = 0, millisecond = 0;
    // The separator may be T, t or a space. Seconds and the fraction are optional, so "T12:00"
    // reads as 12:00:00.
    if (!accept("Tt ") || !number(2, hour) || !accept(":") || !number(2, minute)) return std::nullopt;
    if (accept(":") && !number(2, second)) return std::nullopt;
    if (accept(".,") && !fraction(millisecond)) return std::nullopt;
    // Hour 24 passes only as 24:00:00.000, and the sum below carries it to the next midnight.
    if (minute > 59 || second > 59 || hour > 24 || (hour == 24 && (minute | second | millisecond) != 0)) {
      return std::nullopt;
    }
    const auto timeOfDay = std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second) +
                           std::chrono::milliseconds(millisecond);

    // A time with no zone is local wall time, so mktime resolves it instead of the UTC sum.
    if (at_ == text_.size()) return local(date, hour, minute, second, millisecond);
    std::chrono::minutes offset{0};
    if (!accept("Zz")) {
      // The sign is peeked before accept consumes it, because accept only reports whether it
      // matched.
      const char sign = at_ < text_.size() ? text_[at_] : '\0';
      int offsetHours = 0, offsetMinutes = 0;
      if (!accept("+-") || !number(2, offsetHours)) return std::nullopt;
      // The colon is optional, so +01:00 and +0100 both read. Two minute digits are still
      // required, so "+2" fails.
      accept(":");
      if (!number(2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
      offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
      if (sign == '-') offset = -offset;
    }
    if (at_ != text_.size()) return std::nullopt;
    // Subtracting the offset converts wall time to UTC; for example, 14:00 at +01:00 becomes
    // 13:00.
    return std::chrono::sys_days(date) + timeOfDay - offset;
  }

 private:
  // Reads exactly `digits` decimal digits, advancing at_ past each one. It fails at the first
  // non-digit or at the end of the text.
  bool number(int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++at_) {
      if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') return false;
      value = value * 10 + (text_[at_] - '0');
    }
    return true;
  }
  bool accept(std::string_view choices) {
    if (at_ < text_.size() && choices.find(text_[at_]) != std::string_view::npos) {
      ++at_;
      return true;
    }
    return false;
  }
  // Any number of digits; milliseconds are the first three.
  bool fraction(int& millisecond) {
    // The k-th digit after the point weighs 100/10^(k-1) ms, so ".5" gives 500 and ".250" gives
    // 250. From the fourth digit on, scale is 0, so those digits are consumed but add nothing.
    const std::size_t start = at_;
    int scale = 100;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      millisecond += (text_[at_] - '0') * scale;
      scale /= 10;
      ++at_;
    }
    return at_ > start;
  }
  // Setting tm_isdst to -1 lets mktime decide whether daylight saving applies. The milliseconds
  // are added afterwards because tm has no finer field.
  static std::optional<Clock::time_point> local(const std::chrono::year_month_day& date, int hour, int minute,
                                                int second, int millisecond) {
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&fields);
    return Clock::from_time_t(seconds) + std::chrono::milliseconds(millisecond);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Uses floor so a fraction of a second never rounds the fields up into the next second.
std::tm localFields(Clock::time_point instant) {
  const std::time_t seconds = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm fields{};
  localtime_r(&seconds, &fields);
  return fields;
}

bool sameDay(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// "in 5 seconds", "at 14:05", "tomorrow at 14:05", "on 3 March at 14:05",
// "on 3 March 2027 at 14:05".
std::string waitPhrase(Clock::time_point at, Clock::time_point now) {
  // Rounds up to whole seconds, with a floor of 1, so an instant already past reads "in 1 second".
  // A wait of 5.0 s gives 5, while 89.5 s rounds to 90 and falls through to the clock form.
  const auto seconds = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(at - now).count());
  if (seconds < 90) return "in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");

  const std::tm when = localFields(at);
  const std::tm today = localFields(now);
  // mktime normalises tomorrow in place, so a day past the month's end rolls into the next month
  // or year.
  std::tm tomorrow = today;
  tomorrow.tm_mday += 1;
  tomorrow.tm_hour = 12;  // midday, so a daylight-saving change cannot move the day
  tomorrow.tm_isdst = -1;
  std::mktime(&tomorrow);

  char time[8];
  std::snprintf(time, sizeof time, "%02d:%02d", when.tm_hour, when.tm_min);
  if (sameDay(when, today)) return std::string("at ") + time;
  if (sameDay(when, tomorrow)) return std::string("tomorrow at ") + time;
  std::string phrase = "on " + std::to_string(when.tm_mday) + " " + std::string(kMonths[static_cast<std::size_t>(when.tm_mon)]);
  // The year appears only when it differs from the current local year.
  if (when.tm_year != today.tm_year) phrase += " " + std::to_string(when.tm_year + 1900);
  return phrase + " at " + time;
}

}  // namespace

std::optional<std::string> rateLimitText(const ApiError& error, Clock::time_point now) {
  // Without a readable retryAt the result is nullopt, and the caller falls back to the error's
  // detail.
  if (!error.retryAt) return std::nullopt;
  const auto at = InstantReader(*error.retryAt).read();
  if (!at) return std::nullopt;

  std::string_view text = kOtherText;
  // An unknown or absent code matches nothing and keeps the generic text.
  for (const auto& [code, wording] : kTexts) {
    if (error.code == code) text = wording;
  }
  std::string out(text);
  out.replace(out.find(kWhen), kWhen.size(), waitPhrase(*at, now));
  return out;
}

}  // namespace velna::core
