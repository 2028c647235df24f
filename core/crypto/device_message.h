// Incoming direct device messages: reading one mailbox entry and checking
// that the decrypted plaintext names this device as recipient and the
// mailbox's sender as sender. Both read untrusted input and never raise.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/session.h"

namespace velna::core {

// A decrypted key message larger than this is refused unparsed; forwarded
// key messages carry at most 40 keys and history 1000 in batches of 40.
inline constexpr std::size_t kMaxKeyMessageBytes = 256u * 1024u;
inline constexpr int kMaxKeyMessageDepth = 16;

struct IncomingDeviceMessage {
  std::string senderUser;
  std::string senderDevice;
  std::string senderKey;
  // The Olm message type is kept as sent; only 0 and 1 decrypt.
  std::int64_t type = -1;
  std::string body;

  OlmMessage olm() const { return {static_cast<unsigned>(type), body}; }
};

// One element of a mailbox page's `messages`; nothing when it is not an
// object. Absent or mistyped text fields read as empty, a type that is not
// an integer as -1.
std::optional<IncomingDeviceMessage> readIncoming(const nlohmann::json& message);

// Who a key message must be between.
struct KeyMessageParties {
  std::string senderUser;
  std::string senderDevice;
  std::string senderEd25519;
  std::string recipientDevice;
  std::string recipientEd25519;
};

// The body of a decrypted key message when it is a JSON object within the
// limits whose five envelope fields name exactly these parties.
std::optional<nlohmann::json> readKeyMessage(std::string_view plaintext, const KeyMessageParties& parties);

}  // namespace velna::core
