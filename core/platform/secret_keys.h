// The keychain entries the core keeps for itself. The page may use the same
// keychain through the host's secret commands, but never these: the host
// refuses every key that `ownedByCore` claims.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velna::core::secret_keys {

inline constexpr std::string_view kSessionToken = "session-token";
inline constexpr std::string_view kPendingVerifier = "pending-sign-in-verifier";
inline constexpr std::string_view kPendingLink = "pending-link";
inline constexpr std::string_view kPickleKeyPrefix = "pickle-key:";

inline std::string pickleKey(std::string_view userId) { return std::string(kPickleKeyPrefix) + std::string(userId); }

// Claimed by prefix, so that a later entry named after one of these (one per
// server, say) is the core's too without a change here.
constexpr bool ownedByCore(std::string_view key) {
  constexpr std::array<std::string_view, 4> kOwned{kSessionToken, kPendingVerifier, kPendingLink, kPickleKeyPrefix};
  for (const std::string_view owned : kOwned) {
    if (key.starts_with(owned)) return true;
  }
  return false;
}

}  // namespace velna::core::secret_keys
