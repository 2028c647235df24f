// Box headers of ISO base media files (MP4, MOV, HEIF), read from untrusted
// bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velna::core {

struct IsoBox {
  std::uint32_t type = 0;
  std::uint64_t begin = 0;    // where the header starts
  std::uint64_t payload = 0;  // where the contents start
  std::uint64_t end = 0;      // after the contents
};

// The box whose header starts at `at` within [at, limit), given the header
// bytes there (up to 16; fewer near the end). Size 0 means "to the limit";
// size 1 a 64-bit size. Nothing when the header is cut off or the box does
// not fit inside the limit.
std::optional<IsoBox> readIsoBox(std::span<const std::uint8_t> header, std::uint64_t at, std::uint64_t limit);

// The same over bytes held in memory: the box starting at `at`, not past `limit`.
std::optional<IsoBox> boxAt(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t limit);

}  // namespace velna::core
