// Standard Base64 (RFC 4648 alphabet with "+" and "/"), the encoding of the
// keys and IVs the client derives or draws itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

// With "=" padding.
std::string base64Encode(ByteView bytes);

// Accepts the text with or without its padding, as the web platform's
// decoder does; nothing for any other character or an impossible length.
// The result may be key material, so it is a wiped buffer.
std::optional<SecretBytes> base64Decode(std::string_view text);

}  // namespace velna::core
