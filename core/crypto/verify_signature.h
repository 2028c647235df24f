// The stand-alone Ed25519 check used for device approval and one-time-key
// signatures.
#pragma once

#include <string_view>

namespace velna::core {

// Whether `signature` (unpadded Base64 of 64 bytes) is a valid strict Ed25519
// signature by `publicKey` (unpadded Base64 of 32 bytes) over the message's
// bytes. Undecodable input answers false; only a module that has not started
// raises.
bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace velna::core
