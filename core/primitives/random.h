// The cryptographic random source.
#pragma once

#include <cstddef>

#include "core/primitives/crypto_error.h"
#include "core/primitives/secret_bytes.h"

namespace velna::core {

// Raises CryptoError when the source fails (never returns weak bytes).
Bytes randomBytes(std::size_t count);
SecretBytes randomSecret(std::size_t count);

}  // namespace velna::core
