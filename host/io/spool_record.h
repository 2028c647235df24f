// The on-disk form of one spool file: a 16-byte header, then the bytes.
// The header holds the committed length; bytes past it are the remains of a
// write that never finished and are not part of the file. Committing after
// the bytes are on disk means a crash mid-write never shows torn data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

inline constexpr std::size_t kSpoolHeaderSize = 16;

std::string encodeSpoolHeader(std::uint64_t committedLength);

// The committed length, or nothing when `header` is not a spool header
// (another file, a damaged one, a length beyond the file size limit).
std::optional<std::uint64_t> parseSpoolHeader(std::string_view header);

}  // namespace velna::host
