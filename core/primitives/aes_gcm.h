// AES-256-GCM with a 12-byte IV and a 16-byte tag appended to the ciphertext.
#pragma once

#include <cstddef>
#include <optional>

#include "core/primitives/crypto_error.h"
#include "core/primitives/secret_bytes.h"

namespace velna::core {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmIvSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

// Ciphertext followed by the tag. Raises CryptoError for a key or IV of the
// wrong size or a library failure.
Bytes aesGcmSeal(const SecretBytes& key, ByteView iv, ByteView plaintext, ByteView additionalData);

// The plaintext, or nothing when the input does not open: wrong sizes, a tag
// that does not verify. Never raises for bad input.
std::optional<SecretBytes> aesGcmOpen(const SecretBytes& key, ByteView iv, ByteView sealed,
                                      ByteView additionalData);

// The same, writing the plaintext (sealed size - 16 bytes) into `out`, for
// callers that assemble many openings into one buffer. False when the input
// does not open; whatever was written to `out` is then wiped.
bool aesGcmOpenInto(const SecretBytes& key, ByteView iv, ByteView sealed, ByteView additionalData,
                    std::uint8_t* out);

// Opens messages under one key whose ciphertext arrives in pieces: begin,
// any number of updates, then finish with the tag. The key is expanded once
// for all messages. Plaintext from update() must not be used unless finish()
// answers true.
class AesGcmStreamOpener {
 public:
  // Not usable (every call answers false) for a key of the wrong size.
  explicit AesGcmStreamOpener(const SecretBytes& key);
  ~AesGcmStreamOpener();
  AesGcmStreamOpener(const AesGcmStreamOpener&) = delete;
  AesGcmStreamOpener& operator=(const AesGcmStreamOpener&) = delete;

  bool begin(ByteView iv, ByteView additionalData);
  // Writes ciphertext.size() bytes of plaintext to `out`.
  bool update(ByteView ciphertext, std::uint8_t* out);
  bool finish(ByteView tag);

 private:
  struct Context;
  Context* context_ = nullptr;
};

}  // namespace velna::core
