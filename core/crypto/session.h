// Session: one Olm session with one peer device.
#pragma once

#include <string>
#include <string_view>

#include "core/crypto/olm_handle.h"
#include "core/crypto/olm_traits.h"

namespace velna::core {

inline constexpr unsigned kPreKeyMessage = 0;
inline constexpr unsigned kNormalMessage = 1;

// An Olm message: type 0 (pre-key) or 1 (normal) and its unpadded Base64 body.
struct OlmMessage {
  unsigned type = kPreKeyMessage;
  std::string body;
  bool operator==(const OlmMessage&) const = default;
};
using EncryptedOlm = OlmMessage;

class Session {
 public:
  static Session unpickle(std::string_view pickle, ByteView pickleKey);
  std::string pickle(ByteView pickleKey) const;

  std::string sessionId() const;
  // Whether a message from the peer has been decrypted in this session.
  bool hasReceivedMessage() const;
  // Type 0 until the peer has answered, then type 1.
  OlmMessage encrypt(std::string_view plaintext);
  std::string decrypt(const OlmMessage& message);
  // Whether a pre-key message (bare body or a record of type 0) belongs to
  // this session.
  bool matchesPreKey(std::string_view peerIdentityKey, std::string_view preKeyBody) const;
  bool matchesPreKey(std::string_view peerIdentityKey, const OlmMessage& preKey) const;

  void free() { handle_.release(); }

 private:
  friend class Account;
  Session() = default;
  // decrypt, with `failure` as the context when the message does not open.
  std::string open(const OlmMessage& message, std::string_view failure);
  OlmHandle<SessionTraits> handle_;
};

// A pre-key message given as a record must be of type 0.
std::string_view preKeyBody(const OlmMessage& message);

}  // namespace velna::core
