// Base64 in the two forms the encryption code meets: unpadded (everything
// Olm and Megolm produce) and padded (everything the client derives itself).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

enum class Padding { None, Required };

std::string base64Encode(ByteView bytes, Padding padding);
// Nothing unless the whole text is standard Base64 of the given padding.
std::optional<Bytes> base64Decode(std::string_view text, Padding padding);
// The same, for key material: the decoded bytes are wiped when released.
std::optional<SecretBytes> base64DecodeSecret(std::string_view text, Padding padding);

}  // namespace velna::core
