// What decrypting one stored message comes to. Header-only, so the chats can
// read outcomes without linking the crypto layer.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velna::core {

namespace decrypt_reason {
inline constexpr std::string_view kDeleted = "deleted";
inline constexpr std::string_view kMissingKey = "missing_key";
inline constexpr std::string_view kLost = "lost";
inline constexpr std::string_view kInvalid = "invalid";
inline constexpr std::string_view kReplay = "replay";
inline constexpr std::string_view kMalformed = "malformed";
}  // namespace decrypt_reason

// {`ok`: true, `content`, `unverified`} or {`ok`: false, `reason`}.
struct DecryptOutcome {
  bool ok = false;
  nlohmann::json content;   // the validated content when `ok`
  bool unverified = false;  // the sender's device could not be verified
  std::string reason;       // one of decrypt_reason when not `ok`
};

}  // namespace velna::core
