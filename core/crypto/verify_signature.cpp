#include "core/crypto/verify_signature.h"

#include <sodium.h>

#include "core/primitives/base64.h"
#include "core/crypto/crypto_module.h"

namespace velna::core {

// libsodium's check, not libolm's: it refuses non-canonical signatures and
// small-order keys, and is the better kept of the two.
bool verifySignature(std::string_view publicKey, std::string_view message, std::string_view signature) {
  requireCryptoInitialised();
  const auto key = base64Decode(publicKey, Base64Form::Unpadded);
  const auto sig = base64Decode(signature, Base64Form::Unpadded);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES || !sig || sig->size() != crypto_sign_BYTES) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  return crypto_sign_verify_detached(sig->data(), bytes, message.size(), key->data()) == 0;
}

}  // namespace velna::core
