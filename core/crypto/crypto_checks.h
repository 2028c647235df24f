// The module's checks of what callers hand in and what libolm hands out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velna::core {

inline constexpr std::size_t kCurve25519KeySize = 32;

// Raises "invalid curve25519 key" with the detail unless `key` is unpadded
// Base64 of 32 bytes.
void checkCurve25519Key(std::string_view key);

// Cuts `buffer` to the `length` bytes libolm wrote and hands it out when it is
// UTF-8; otherwise wipes it and raises "plaintext is not valid UTF-8".
std::string takePlaintext(std::string& buffer, std::size_t length);

}  // namespace velna::core
