/*
 * Fills plain or wiped buffers from OpenSSL's random generator, throwing CryptoError whenever the
 * generator reports failure.
 */
#include "core/primitives/random.h"

#include <openssl/rand.h>

#include <climits>

#include "core/primitives/crypto_error.h"

namespace velna::core {

namespace {
void fill(std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    // RAND_bytes takes an int count, so larger requests are split into chunks of at most INT_MAX;
    // a count of 0 makes no call.
    const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(data, chunk) != 1) throw CryptoError("The random source failed.");
    data += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
}
}  // namespace

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  fill(bytes.data(), count);
  return bytes;
}

SecretBytes randomSecret(std::size_t count) {
  SecretBytes secret(count);
  fill(secret.data(), count);
  return secret;
}

}  // namespace velna::core
