// SHA-256 over bytes.
#pragma once

#include <array>
#include <cstdint>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);

}  // namespace velna::core
