// HKDF with SHA-256 (RFC 5869).
#pragma once

#include <cstddef>

#include "core/primitives/crypto_error.h"
#include "core/primitives/secret_bytes.h"

namespace velna::core {

// `length` is at most 255 × 32 bytes; an empty salt means the RFC's default
// (a block of zeros). Raises CryptoError on a bad length or library failure.
SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);

}  // namespace velna::core
