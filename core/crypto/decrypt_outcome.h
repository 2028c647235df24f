// What decrypting one stored message comes to. Header-only, so the chats can
// read outcomes without linking the crypto layer.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "core/content/content.h"

namespace velna::core {

// Decrypted, or why the message has no content.
enum class DecryptKind { Decrypted, Deleted, MissingKey, Lost, Invalid, Replay, Malformed };

// Whether the message's key came through a trusted device and path.
enum class KeyTrust { Verified, Unverified };

struct DecryptOutcome {
  DecryptKind kind = DecryptKind::Invalid;
  std::optional<Content> content;  // the validated content, exactly when Decrypted
  KeyTrust trust = KeyTrust::Verified;

  static DecryptOutcome decrypted(Content validated, KeyTrust keyTrust) {
    DecryptOutcome outcome;
    outcome.kind = DecryptKind::Decrypted;
    outcome.content = std::move(validated);
    outcome.trust = keyTrust;
    return outcome;
  }
  static DecryptOutcome failed(DecryptKind why) {
    DecryptOutcome outcome;
    outcome.kind = why;
    return outcome;
  }
};

// The word a message keeps as its `problem` for an outcome without content;
// empty for Decrypted.
constexpr std::string_view problemName(DecryptKind kind) {
  switch (kind) {
    case DecryptKind::Deleted:
      return "deleted";
    case DecryptKind::MissingKey:
      return "missing_key";
    case DecryptKind::Lost:
      return "lost";
    case DecryptKind::Invalid:
      return "invalid";
    case DecryptKind::Replay:
      return "replay";
    case DecryptKind::Malformed:
      return "malformed";
    case DecryptKind::Decrypted:
      break;
  }
  return {};
}

}  // namespace velna::core
