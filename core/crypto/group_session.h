// GroupSession: an outbound Megolm session (ratchet, message index and
// signing key pair).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto/olm_handle.h"
#include "core/crypto/olm_traits.h"

namespace velna::core {

// The group algorithm's name on the wire.
inline constexpr std::string_view kMegolmAlgorithm = "m.megolm.v1.aes-sha2";

class GroupSession {
 public:
  // A new session at message index 0.
  static GroupSession create();
  static GroupSession unpickle(std::string_view pickle, ByteView pickleKey);
  std::string pickle(ByteView pickleKey) const;

  // The session's Ed25519 public key.
  std::string sessionId() const;
  // The signed session key at the current index. Secret: it only travels
  // inside Olm messages or the encrypted backup.
  std::string sessionKey() const;
  // The index the next message will carry.
  std::uint32_t messageIndex() const;
  // The Megolm message; the index then advances by one.
  std::string encrypt(std::string_view plaintext);

  void free() { handle_.release(); }

 private:
  GroupSession() = default;
  OlmHandle<GroupSessionTraits> handle_;
};

}  // namespace velna::core
