/*
 * Keeps incoming typing flags as a per-chat map from user to expiry time, and decides when this
 * device's outgoing flags may go. Every method takes the current time as an argument. Incoming
 * flags are renewed by update, removed at once when inactive, and dropped by expire once their
 * time is reached. nextExpiry gives the earliest time a caller needs to check again. The outgoing
 * throttles share one helper that records the last time it let each chat through.
 */
#include "core/realtime/typing.h"

namespace velna::core {

namespace {

// Lets `chatId` through at most once per `interval`, remembering when it did.
bool throttle(std::map<std::string, TypingClock::time_point>& last, const std::string& chatId,
              std::chrono::milliseconds interval, TypingClock::time_point now) {
  // The comparison is strict, so a flag exactly one interval after the last one goes through: with
  // 3000 ms, both 0 and 3000.
  const auto previous = last.find(chatId);
  if (previous != last.end() && now - previous->second < interval) return false;
  last[chatId] = now;
  return true;
}

}  // namespace

bool TypingList::update(const std::string& chatId, const std::string& userId, bool active,
                        TypingClock::time_point now) {
  if (active) {
    auto& users = until_[chatId];
    const bool added = !users.contains(userId);
    // A renewal only pushes the expiry to now + 6 s. Because the user was already listed, it
    // reports no change.
    users[userId] = now + kTypingExpiry;
    return added;
  }
  const auto chat = until_.find(chatId);
  // erase returns 0 when the user was not listed, so removing an absent flag reports no change.
  if (chat == until_.end() || chat->second.erase(userId) == 0) return false;
  // Empty chats are removed so that until_ holds only chats with someone typing.
  if (chat->second.empty()) until_.erase(chat);
  return true;
}

std::vector<std::string> TypingList::expire(TypingClock::time_point now) {
  std::vector<std::string> changed;
  for (auto chat = until_.begin(); chat != until_.end();) {
    const auto before = chat->second.size();
    // A flag set at 0 is gone at exactly 6000, because its deadline is reached when equal.
    std::erase_if(chat->second, [now](const auto& entry) { return entry.second <= now; });
    if (chat->second.size() != before) changed.push_back(chat->first);
    // erase returns the following iterator, so the loop stays valid after removing an empty chat.
    chat = chat->second.empty() ? until_.erase(chat) : std::next(chat);
  }
  return changed;
}

std::optional<TypingClock::time_point> TypingList::nextExpiry() const {
  std::optional<TypingClock::time_point> next;
  for (const auto& [chat, users] : until_) {
    for (const auto& [user, until] : users) {
      // The soonest deadline is found by scanning every held flag.
      if (!next || until < *next) next = until;
    }
  }
  return next;
}

std::set<std::string> TypingList::typingIn(const std::string& chatId) const {
  std::set<std::string> users;
  if (const auto chat = until_.find(chatId); chat != until_.end()) {
    for (const auto& [user, until] : chat->second) users.insert(user);
  }
  return users;
}

bool TypingThrottle::shouldSend(const std::string& chatId, bool active, TypingClock::time_point now) {
  if (!active) {
    // Forgetting the last active time lets the next active flag through at once.
    lastActive_.erase(chatId);
    return true;
  }
  return throttle(lastActive_, chatId, kTypingSendInterval, now);
}

bool TypingThrottle::shouldPrepare(const std::string& chatId, TypingClock::time_point now) {
  return throttle(lastPrepared_, chatId, kTypingPrepareInterval, now);
}

}  // namespace velna::core
