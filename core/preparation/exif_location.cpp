#include "core/preparation/exif_location.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/preparation/byte_order.h"
#include "core/preparation/xmp_location.h"

namespace velna::core {
namespace {

constexpr std::uint32_t kGpsPointerTag = 0x8825;
constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kXmpTag = 0x02BC;
constexpr std::size_t kEntrySize = 12;

// Reads the TIFF structure in the byte order its header names.
class Tiff {
 public:
  static std::optional<Tiff> open(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return std::nullopt;
    bool little = false;
    if (bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) {
      little = true;
    } else if (!(bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42)) {
      return std::nullopt;
    }
    Tiff tiff(bytes, little);
    const std::uint32_t first = tiff.u32(4);
    // The main directory: its count and entries must be there; the pointer
    // to the next directory may be cut off.
    if (!byte_order::fits(bytes.size(), first, 2)) return std::nullopt;
    tiff.ifd0_ = first;
    tiff.count_ = tiff.u16(first);
    if (!byte_order::fits(bytes.size(), first + 2, tiff.count_ * kEntrySize)) return std::nullopt;
    return tiff;
  }

  std::uint32_t u16(std::size_t at) const {
    return little_ ? static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8
                   : byte_order::be16(bytes_, at);
  }
  std::uint32_t u32(std::size_t at) const {
    return little_ ? byte_order::le32(bytes_, at) : byte_order::be32(bytes_, at);
  }
  std::size_t ifd0() const { return ifd0_; }
  std::size_t count() const { return count_; }
  std::size_t entry(std::size_t index) const { return ifd0_ + 2 + index * kEntrySize; }

 private:
  Tiff(std::span<const std::uint8_t> bytes, bool little) : bytes_(bytes), little_(little) {}

  std::span<const std::uint8_t> bytes_;
  bool little_;
  std::size_t ifd0_ = 0;
  std::size_t count_ = 0;
};

std::uint64_t typeSize(std::uint32_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

void zeroRange(std::span<std::uint8_t> bytes, std::uint64_t offset, std::uint64_t length) {
  if (offset >= bytes.size()) return;
  const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), offset + std::min<std::uint64_t>(length, bytes.size()));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(end), 0);
}

// Zeroes a GPS directory and the values it points at, as far as they lie
// inside the data.
void zeroGpsDirectory(std::span<std::uint8_t> bytes, const Tiff& tiff, std::uint32_t offset) {
  if (!byte_order::fits(bytes.size(), offset, 2)) return;
  const std::size_t count = tiff.u16(offset);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = offset + 2 + i * kEntrySize;
    if (!byte_order::fits(bytes.size(), entry, kEntrySize)) break;
    const std::uint64_t length = typeSize(tiff.u16(entry + 2)) * tiff.u32(entry + 4);
    if (length > 4) zeroRange(bytes, tiff.u32(entry + 8), length);
  }
  zeroRange(bytes, offset, 2 + count * kEntrySize + 4);
}

// TIFF files keep an XMP packet in the main directory; its GPS entries are
// blanked where it lies.
void blankXmpPacket(std::span<std::uint8_t> bytes, const Tiff& tiff) {
  for (std::size_t i = 0; i < tiff.count(); ++i) {
    const std::size_t entry = tiff.entry(i);
    if (tiff.u16(entry) != kXmpTag) continue;
    const std::uint64_t length = typeSize(tiff.u16(entry + 2)) * tiff.u32(entry + 4);
    const std::uint64_t offset = length > 4 ? tiff.u32(entry + 8) : entry + 8;
    if (offset < bytes.size()) {
      blankXmpEntries(bytes.subspan(offset, std::min<std::uint64_t>(length, bytes.size() - offset)), XmpEntries::Location);
    }
  }
}

}  // namespace

bool removeExifGps(std::span<std::uint8_t> tiffBytes) {
  std::optional<Tiff> tiff = Tiff::open(tiffBytes);
  if (!tiff) return false;
  blankXmpPacket(tiffBytes, *tiff);
  std::size_t count = tiff->count();
  std::size_t index = 0;
  while (index < count) {
    const std::size_t entry = tiff->entry(index);
    if (tiff->u16(entry) != kGpsPointerTag) {
      ++index;
      continue;
    }
    zeroGpsDirectory(tiffBytes, *tiff, tiff->u32(entry + 8));
    // Close the gap: the later entries and the next-directory pointer move
    // up one entry, the freed tail is zeroed, the count drops by one.
    const std::size_t tail = std::min(tiffBytes.size(), tiff->entry(count) + 4);
    std::memmove(tiffBytes.data() + entry, tiffBytes.data() + entry + kEntrySize, tail - entry - kEntrySize);
    std::fill(tiffBytes.begin() + static_cast<std::ptrdiff_t>(tail - kEntrySize),
              tiffBytes.begin() + static_cast<std::ptrdiff_t>(tail), 0);
    --count;
    const auto written = static_cast<std::uint16_t>(count);
    const bool little = tiffBytes[0] == 'I';
    tiffBytes[tiff->ifd0()] = static_cast<std::uint8_t>(little ? written & 0xFF : written >> 8);
    tiffBytes[tiff->ifd0() + 1] = static_cast<std::uint8_t>(little ? written >> 8 : written & 0xFF);
  }
  return true;
}

int exifOrientation(std::span<const std::uint8_t> tiffBytes) {
  const std::optional<Tiff> tiff = Tiff::open(tiffBytes);
  if (!tiff) return 1;
  for (std::size_t i = 0; i < tiff->count(); ++i) {
    const std::size_t entry = tiff->entry(i);
    if (tiff->u16(entry) != kOrientationTag || tiff->u16(entry + 2) != 3) continue;
    const auto value = static_cast<int>(tiff->u16(entry + 8));
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace velna::core
