// Typing flags: who is typing in which chat (incoming, each flag expiring on
// its own) and when this device may send its own (outgoing throttles). Both
// take the time as an argument so that tests drive the clock.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velna::core {

using TypingClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kTypingExpiry{6000};
inline constexpr std::chrono::milliseconds kTypingSendInterval{3000};
inline constexpr std::chrono::milliseconds kTypingPrepareInterval{60000};

class TypingList {
 public:
  // Records a `typing` event; true when the chat's list changed.
  bool update(const std::string& chatId, const std::string& userId, bool active, TypingClock::time_point now);
  // Drops flags older than the expiry; the chats whose list changed.
  std::vector<std::string> expire(TypingClock::time_point now);
  // When the next flag runs out, if any is held.
  std::optional<TypingClock::time_point> nextExpiry() const;
  std::set<std::string> typingIn(const std::string& chatId) const;

 private:
  std::map<std::string, std::map<std::string, TypingClock::time_point>> until_;
};

class TypingThrottle {
 public:
  // Whether to send this flag now: an active flag at most once per interval
  // per chat; an inactive one always, and it lets the next active one through.
  bool shouldSend(const std::string& chatId, bool active, TypingClock::time_point now);
  // Whether starting to type should prepare the chat for sending now.
  bool shouldPrepare(const std::string& chatId, TypingClock::time_point now);

 private:
  std::map<std::string, TypingClock::time_point> lastActive_;
  std::map<std::string, TypingClock::time_point> lastPrepared_;
};

}  // namespace velna::core
