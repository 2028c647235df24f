// Account: a device's Olm account (identity keys, one-time keys, fallback
// keys).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/key_list.h"
#include "core/crypto/olm_handle.h"
#include "core/crypto/olm_traits.h"
#include "core/crypto/session.h"

namespace velna::core {

inline constexpr std::size_t kMaxOneTimeKeys = 50;

struct IdentityKeys {
  std::string curve25519;
  std::string ed25519;
};

// The result of inbound session creation. Its session can be taken once.
class InboundCreation {
 public:
  InboundCreation(Session session, std::string plaintext);
  // The plaintext may carry keys: wiped with the result.
  ~InboundCreation() { wipe(plaintext); }
  InboundCreation(InboundCreation&&) = default;
  InboundCreation& operator=(InboundCreation&&) = default;
  std::string plaintext;
  // Raises "session already taken" on a second take.
  Session takeSession();

 private:
  std::optional<Session> session_;
};

class Account {
 public:
  static Account create();
  static Account unpickle(std::string_view pickle, ByteView pickleKey);
  std::string pickle(ByteView pickleKey) const;

  IdentityKeys identityKeys() const;
  // Ed25519 signature (unpadded Base64) of the message's bytes.
  std::string sign(std::string_view message) const;
  std::size_t maxOneTimeKeys() const;

  void generateOneTimeKeys(std::uint32_t count);
  KeyList oneTimeKeys() const;
  // The previous fallback key is kept until forgetFallbackKey.
  void generateFallbackKey();
  KeyList fallbackKey() const;
  // True when a previous fallback key existed and was dropped.
  bool forgetFallbackKey();
  // Both key lists are empty afterwards.
  void markKeysAsPublished();

  Session createOutboundSession(std::string_view peerIdentityKey, std::string_view peerOneTimeKey);
  // Removes the one-time key the message used from the account.
  InboundCreation createInboundSession(std::string_view peerIdentityKey, std::string_view preKeyBody);
  InboundCreation createInboundSession(std::string_view peerIdentityKey, const OlmMessage& preKey);

  void free() { handle_.release(); }

 private:
  Account() = default;
  KeyList readKeys(std::size_t (*length)(const OlmAccount*),
                   std::size_t (*write)(OlmAccount*, void*, std::size_t)) const;
  OlmHandle<AccountTraits> handle_;
};

}  // namespace velna::core
