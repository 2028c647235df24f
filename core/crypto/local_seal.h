// The crypto manager's own seal for values kept in the local database (the
// self-signing key, the backup key ring): AES-256-GCM under a key derived
// from the pickle key with the label "velna.local.v1", additional data
// "velna.local", stored as padded Base64 of IV, ciphertext and tag.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

// Raises CryptoError for a pickle key of the wrong size.
std::string sealLocal(ByteView pickleKey, const nlohmann::json& value);
// Nothing when the text does not open under this pickle key or does not parse.
std::optional<nlohmann::json> openLocal(ByteView pickleKey, std::string_view sealed);

}  // namespace velna::core
