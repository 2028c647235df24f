#include "core/primitives/sha256.h"

#include <openssl/evp.h>

#include "core/primitives/crypto_error.h"

namespace velna::core {

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw CryptoError("SHA-256 failed");
  }
  return digest;
}

}  // namespace velna::core
