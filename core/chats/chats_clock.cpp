/*
 * Supplies the real clock behind ChatsClock and converts between epoch milliseconds and ISO 8601
 * text. isoTime writes UTC with three fraction digits and a Z. isoInstantMs accepts a date alone,
 * or a date with time, optional seconds and fraction, and a required zone; it returns nothing on
 * any malformed, out-of-range or trailing text. The parser walks a single position through the
 * text with readDigits and skip, so each check consumes exactly what it matched.
 */
#include "core/chats/chats_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/json/wall_clock.h"

namespace velna::core {

namespace {

// Reads a fixed number of ASCII digits at `at`, moving past them.
std::optional<int> readDigits(std::string_view text, std::size_t& at, std::size_t count) {
  // Fails without consuming when fewer than count characters remain. On a non-digit it stops with
  // at left on that character.
  if (text.size() - at < count) return std::nullopt;
  int value = 0;
  for (std::size_t end = at + count; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return value;
}

// Consumes one character only if it is one of `any`; at the end of the text nothing matches.
bool skip(std::string_view text, std::size_t& at, std::string_view any) {
  if (at >= text.size() || any.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

std::int64_t SystemChatsClock::nowMs() const { return wallClockMs(); }

Task<void> SystemChatsClock::sleep(Milliseconds delay, CancellationToken token) {
  co_await sleepFor(delay, std::move(token));
}

std::string isoTime(std::int64_t epochMs) {
  // Rounds toward negative infinity so millis stays in 0..999. For example, -1 gives seconds -1
  // and millis 999, which is 23:59:59.999 on the day before the epoch.
  const std::int64_t seconds = epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000;
  const auto millis = static_cast<int>(epochMs - seconds * 1000);
  const auto whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}
std::optional<std::int64_t> isoInstantMs(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  const auto y = readDigits(text, at, 4);
  if (!y || !skip(text, at, "-")) return std::nullopt;
  const auto m = readDigits(text, at, 2);
  if (!m || !skip(text, at, "-")) return std::nullopt;
  const auto d = readDigits(text, at, 2);
  if (!d) return std::nullopt;
  // year_month_day::ok rejects impossible dates such as February 30.
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  std::int64_t ms = duration_cast<milliseconds>(sys_days{date}.time_since_epoch()).count();
  if (at == text.size()) return ms;  // a date alone is its midnight in UTC

  if (!skip(text, at, "Tt ")) return std::nullopt;
  const auto hour = readDigits(text, at, 2);
  if (!hour || *hour > 23 || !skip(text, at, ":")) return std::nullopt;
  const auto minute = readDigits(text, at, 2);
  if (!minute || *minute > 59) return std::nullopt;
  int second = 0;
  int millis = 0;
  if (skip(text, at, ":")) {
    const auto s = readDigits(text, at, 2);
    if (!s || *s > 60) return std::nullopt;  // 60: a leap second
    second = *s;
    if (skip(text, at, ".,")) {
      const std::size_t start = at;
      // Reads at most nine fraction digits and keeps the first three. For example, .123456789
      // gives 123; a tenth digit stays unread and then fails the zone check.
      while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
        if (at - start < 3) millis = millis * 10 + (text[at] - '0');
        ++at;
      }
      if (at == start) return std::nullopt;
      // Pads a short fraction on the right: .5 becomes 500.
      for (std::size_t n = at - start; n < 3; ++n) millis *= 10;
    }
  }
  // A leap second of 60 simply adds one more second, landing on the next minute's first instant.
  ms += ((*hour * 60LL + *minute) * 60 + second) * 1000 + millis;

  // Only instants with a zone: a local time names no instant without the writer's zone.
  if (skip(text, at, "Zz")) return at == text.size() ? std::optional(ms) : std::nullopt;
  const bool east = at < text.size() && text[at] == '+';
  if (!skip(text, at, "+-")) return std::nullopt;
  const auto offsetHours = readDigits(text, at, 2);
  // The colon in the offset is optional, so +02:00 and +0200 both read.
  skip(text, at, ":");
  const auto offsetMinutes = readDigits(text, at, 2);
  if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59 || at != text.size()) return std::nullopt;
  const std::int64_t offset = (*offsetHours * 60LL + *offsetMinutes) * 60'000;
  // Offsets east of UTC are ahead of it, so they are subtracted: 14:00+02:00 gives 12:00Z.
  return east ? ms - offset : ms + offset;
}

}  // namespace velna::core
