// Inline images as the descriptor carries them: "data:" + type + ";base64,"
// + Base64 of the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velna::core {

std::string dataAddress(std::string_view mime, std::span<const std::uint8_t> bytes);

}  // namespace velna::core
