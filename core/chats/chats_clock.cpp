#include "core/chats/chats_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velna::core {

std::int64_t SystemChatsClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Task<void> SystemChatsClock::sleep(Milliseconds delay, CancellationToken token) {
  co_await sleepFor(delay, std::move(token));
}

std::string isoTime(std::int64_t epochMs) {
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

}  // namespace velna::core
