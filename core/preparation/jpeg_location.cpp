/*
 * readLayout splits a JPEG from SOI into pieces, marker segments and scan data, up to EOI or the
 * data end. Light mode copies the file up to the image end and edits the EXIF and XMP APP1
 * segments in place. Full mode rebuilds the file from the kept pieces, inserting an EXIF segment
 * that holds only the orientation. Both fail when the layout cannot be read. jpegOrientation reads
 * the first EXIF segment.
 */
#include "core/preparation/jpeg_location.h"

#include <algorithm>
#include <string_view>

#include "core/preparation/byte_order.h"
#include "core/preparation/exif_location.h"
#include "core/preparation/xmp_location.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp0 = 0xE0;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint8_t kApp14 = 0xEE;
constexpr std::uint8_t kApp15 = 0xEF;
constexpr std::uint8_t kComment = 0xFE;

// Lengths are given explicitly because the identifiers end in zero bytes that are part of the
// match.
constexpr std::string_view kExifId{"Exif\0\0", 6};
constexpr std::string_view kXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExtendedXmpId{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr std::string_view kJfifId{"JFIF\0", 5};
constexpr std::string_view kIccId{"ICC_PROFILE\0", 12};

// A piece of the file between SOI and the end of the image: a marker
// segment (its marker bytes, length and payload) or entropy-coded data.
struct Piece {
  std::uint8_t marker = 0;  // 0 for entropy-coded data
  std::size_t begin = 0;
  std::size_t end = 0;
  // Skips the marker's two bytes and the two length bytes; this is meaningful only for segments
  // that carry a length.
  std::size_t payload() const { return begin + 4; }
};

struct Layout {
  std::vector<Piece> pieces;
  std::size_t imageEnd = 0;  // after EOI, or the end of the data when EOI is missing
};

// TEM and RST0 to RST7 carry no length field.
bool standalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// After a start of scan: the entropy-coded data runs to the next marker that
// is not a stuffed byte or a restart marker.
std::size_t scanEnd(std::span<const std::uint8_t> jpeg, std::size_t at) {
  while (at + 1 < jpeg.size()) {
    if (jpeg[at] == 0xFF) {
      const std::uint8_t next = jpeg[at + 1];
      // FF 00 is a stuffed byte, FF FF is fill and RSTn markers belong to the scan; any other
      // marker, such as FF D9, ends it.
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return at;
    }
    ++at;
  }
  return jpeg.size();
}

std::optional<Layout> readLayout(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != kSoi) return std::nullopt;
  Layout layout;
  std::size_t at = 2;
  while (at < jpeg.size()) {
    // A marker must follow each segment directly, with no gap.
    if (jpeg[at] != 0xFF) return std::nullopt;
    const std::size_t begin = at;
    while (at < jpeg.size() && jpeg[at] == 0xFF) ++at;  // fill bytes
    if (at >= jpeg.size()) return std::nullopt;
    const std::uint8_t marker = jpeg[at++];
    if (marker == kEoi) {
      layout.pieces.push_back({marker, begin, at});
      layout.imageEnd = at;
      return layout;
    }
    // A second SOI or the marker 0x00 is refused.
    if (marker == kSoi || marker == 0x00) return std::nullopt;
    if (standalone(marker)) {
      layout.pieces.push_back({marker, begin, at});
      continue;
    }
    if (!byte_order::fits(jpeg.size(), at, 2)) return std::nullopt;
    const std::size_t length = byte_order::be16(jpeg, at);
    // The length counts its own two bytes but not the marker, so a length of 16 leaves 14 payload
    // bytes.
    if (length < 2 || !byte_order::fits(jpeg.size(), at, length)) return std::nullopt;
    at += length;
    // A segment starts at the 0xFF right before its marker: a rebuilt file
    // carries no fill bytes (a file edited in place keeps them).
    layout.pieces.push_back({marker, at - length - 2, at});
    if (marker == kSos) {
      const std::size_t end = scanEnd(jpeg, at);
      // Empty scan data is not recorded as a piece.
      if (end > at) layout.pieces.push_back({0, at, end});
      at = end;
    }
  }
  layout.imageEnd = jpeg.size();  // no end marker: the image runs to the end
  return layout;
}

bool hasId(std::span<const std::uint8_t> bytes, const Piece& piece, std::string_view id) {
  const std::size_t at = piece.payload();
  return piece.end >= at && piece.end - at >= id.size() &&
         std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

std::span<std::uint8_t> afterId(std::span<std::uint8_t> bytes, const Piece& piece, std::string_view id) {
  return bytes.subspan(piece.payload() + id.size(), piece.end - piece.payload() - id.size());
}

std::optional<Bytes> light(std::span<const std::uint8_t> jpeg, const Layout& layout) {
  // Copies only up to imageEnd, so any data after EOI is dropped.
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(layout.imageEnd));
  // When bytes follow EOI, the XMP motion-photo entries describing them are blanked as well.
  const bool appended = layout.imageEnd < jpeg.size();
  for (const Piece& piece : layout.pieces) {
    if (piece.marker != kApp1) continue;
    if (hasId(out, piece, kExifId)) {
      // One EXIF segment that cannot be edited makes the whole result nothing.
      if (!removeExifGps(afterId(out, piece, kExifId))) return std::nullopt;
    } else if (hasId(out, piece, kXmpId) || hasId(out, piece, kExtendedXmpId)) {
      const std::span<std::uint8_t> xmp = afterId(out, piece, hasId(out, piece, kXmpId) ? kXmpId : kExtendedXmpId);
      blankXmpEntries(xmp, XmpEntries::Location);
      if (appended) blankXmpEntries(xmp, XmpEntries::MotionPhoto);
    }
  }
  return out;
}

// An APP1 EXIF segment whose main directory holds only the orientation.
Bytes orientationSegment(int orientation) {
  Bytes segment = {0xFF, kApp1, 0x00, 0x00};
  segment.insert(segment.end(), kExifId.begin(), kExifId.end());
  // The orientation, from 1 to 8, is written as a big-endian SHORT, filling the first two of the
  // value's four bytes.
  const std::uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8,                       // header, main directory at 8
                               0, 1,                                               // one entry
                               0x01, 0x12, 0, 3, 0, 0, 0, 1,                       // orientation, SHORT, 1 value
                               0, static_cast<std::uint8_t>(orientation), 0, 0,    // the value
                               0, 0, 0, 0};                                        // no next directory
  segment.insert(segment.end(), std::begin(tiff), std::end(tiff));
  // The length excludes the two marker bytes: 4 + 6 + 26 = 36 bytes in all, so the length is 34.
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length & 0xFF);
  return segment;
}

bool keptInFullMode(std::span<const std::uint8_t> jpeg, const Piece& piece) {
  if (piece.marker == kApp0) return hasId(jpeg, piece, kJfifId);
  if (piece.marker == kApp2) return hasId(jpeg, piece, kIccId);
  if (piece.marker == kApp14) return true;
  // Keeps every non-APPn piece, including scan data (marker 0), tables and EOI, and comments;
  // every other APP segment is dropped, including EXIF and XMP.
  return piece.marker < kApp0 || piece.marker > kApp15 || piece.marker == kComment;
}

Bytes full(std::span<const std::uint8_t> jpeg, const Layout& layout, int orientation) {
  Bytes out = {0xFF, kSoi};
  // Orientation 1 needs no EXIF segment.
  bool exifWritten = orientation == 1;
  for (const Piece& piece : layout.pieces) {
    // The segment goes before the first piece that is not APP0, so it follows a leading JFIF
    // segment: APP0, APP1 and DQT become APP0, the new EXIF segment, then DQT.
    if (!exifWritten && piece.marker != kApp0) {
      const Bytes exif = orientationSegment(orientation);
      out.insert(out.end(), exif.begin(), exif.end());
      exifWritten = true;
    }
    if (keptInFullMode(jpeg, piece)) {
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(piece.begin),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(piece.end));
    }
  }
  // An EOI is appended when the layout ended without one.
  if (layout.pieces.empty() || layout.pieces.back().marker != kEoi) out.insert(out.end(), {0xFF, kEoi});
  return out;
}

}  // namespace

std::optional<Bytes> removeJpegLocation(std::span<const std::uint8_t> jpeg, JpegMode mode) {
  const std::optional<Layout> layout = readLayout(jpeg);
  if (!layout) return std::nullopt;
  if (mode == JpegMode::Light) return light(jpeg, *layout);
  // The orientation is read from the original before the rebuild drops its EXIF.
  return full(jpeg, *layout, jpegOrientation(jpeg));
}

int jpegOrientation(std::span<const std::uint8_t> jpeg) {
  const std::optional<Layout> layout = readLayout(jpeg);
  if (!layout) return 1;
  for (const Piece& piece : layout->pieces) {
    if (piece.marker == kApp1 && hasId(jpeg, piece, kExifId)) {
      const std::size_t tiff = piece.payload() + kExifId.size();
      // Only the first EXIF segment counts.
      return exifOrientation(jpeg.subspan(tiff, piece.end - tiff));
    }
  }
  return 1;
}

}  // namespace velna::core
