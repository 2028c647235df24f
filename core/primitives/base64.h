// Standard Base64 with padding (RFC 4648, section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

std::string base64Encode(ByteView bytes);

// Nothing unless `text` is canonical padded Base64 (no white space, no
// stray bits in the last character).
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace velna::core
