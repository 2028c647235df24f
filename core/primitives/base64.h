// Base64 in the two alphabets the client writes: standard with padding (the
// values the core derives itself, such as pickle keys) and base64url without
// padding (PKCE).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

std::string base64Encode(ByteView bytes);
std::string base64UrlEncode(ByteView bytes);
// Standard alphabet with padding; nothing for any other text.
std::optional<SecretBytes> base64Decode(std::string_view text);

}  // namespace velna::core
