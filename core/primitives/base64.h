// Base64 (RFC 4648): the standard alphabet for the values the client derives
// or draws itself (keys, IVs, nonces), base64url for PKCE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

// Standard alphabet with "=" padding.
std::string base64Encode(ByteView bytes);
// base64url alphabet, no padding.
std::string base64UrlEncode(ByteView bytes);

enum class Base64Form {
  // Only the canonical padded text: no stray bits in the last character.
  Canonical,
  // The canonical text without its padding, as Olm and Megolm write keys.
  Unpadded,
  // Padding optional and stray bits ignored, as the web platform's decoder reads.
  Lenient,
};

// Nothing for any other character or an impossible length. The result may be
// key material, so it is a wiped buffer.
std::optional<SecretBytes> base64Decode(std::string_view text, Base64Form form = Base64Form::Canonical);

}  // namespace velna::core
