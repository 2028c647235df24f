/*
 * Checks what crosses the libolm boundary, Curve25519 keys going in and decrypted plaintext coming
 * out, and raises a crypto error when either fails.
 */
#include "core/crypto/crypto_checks.h"

#include "core/primitives/base64.h"
#include "core/crypto/crypto_module.h"
#include "core/store/value.h"

namespace velna::core {

void checkCurve25519Key(std::string_view key) {
  const auto decoded = base64Decode(key, Base64Form::Unpadded);
  if (!decoded) throwCryptoError(crypto_text::kInvalidCurve25519Key, "not unpadded base64");
  if (decoded->size() != kCurve25519KeySize) {
    throwCryptoError(crypto_text::kInvalidCurve25519Key, std::to_string(decoded->size()) + " bytes instead of 32");
  }
}

std::string takePlaintext(std::string& buffer, std::size_t length) {
  buffer.resize(length);
  if (!isUtf8(buffer)) {
    // The buffer is wiped before the throw so the rejected plaintext does not stay in the caller's
    // buffer.
    wipe(buffer);
    throwCryptoError(crypto_text::kNotUtf8);
  }
  return std::move(buffer);
}

}  // namespace velna::core
