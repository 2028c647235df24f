/*
 * Classifies a picture by its leading signature bytes and maps each recognised format to its MIME
 * type and file extension. Fixed signatures are tried in order and the first match wins. A file
 * with an ISO box "ftyp" at offset 4 is sorted into AVIF, HEIC or Other by the brands listed in
 * that box.
 */
#include "core/preparation/picture_format.h"

#include <algorithm>
#include <array>

#include "core/preparation/byte_order.h"

namespace velna::core {
namespace {

// False, without reading anything, when `text` would run past the end of `bytes`; otherwise each
// character is compared as an unsigned byte.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return byte_order::fits(bytes.size(), at, text.size()) &&
         std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// The major brand and the compatible brands of an ISO box file's "ftyp",
// as far as they lie within the bytes given.
PictureFormat isoBoxFormat(std::span<const std::uint8_t> head) {
  static constexpr std::array<std::string_view, 10> kHeicBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                                   "heis", "hevm", "hevs", "mif1", "msf1"};
  // The box's declared size limits the scan, and the bytes given limit it again, so a declared
  // size larger than the head only reads what is there.
  const std::size_t boxEnd = std::min<std::size_t>(head.size(), byte_order::be32(head, 0));
  bool heic = false;
  // Brands are 4-byte fields from offset 8: the major brand at 8, then compatible brands from 16.
  // An AVIF brand returns at once, even after a HEIC brand was seen; HEIC is only the answer when
  // no AVIF brand lies within the scanned bytes.
  for (std::size_t at = 8; at + 4 <= boxEnd; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    const std::string_view brand(reinterpret_cast<const char*>(head.data() + at), 4);
    if (brand == "avif" || brand == "avis") return PictureFormat::Avif;
    heic = heic || std::find(kHeicBrands.begin(), kHeicBrands.end(), brand) != kHeicBrands.end();
  }
  return heic ? PictureFormat::Heic : PictureFormat::Other;
}

}  // namespace

PictureFormat detectPictureFormat(std::span<const std::uint8_t> head) {
  // Nothing past byte 64 is looked at, so a brand listed further into a long ftyp box is never
  // seen.
  head = head.first(std::min<std::size_t>(head.size(), 64));
  if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureFormat::Jpeg;
  if (head.size() >= 4 && head[0] == 0x89 && startsWith(head, 1, "PNG")) return PictureFormat::Png;
  if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return PictureFormat::Webp;
  if (startsWith(head, 0, "GIF8")) return PictureFormat::Gif;
  if (startsWith(head, 4, "ftyp")) return isoBoxFormat(head);
  return PictureFormat::Other;
}

std::optional<std::string_view> pictureMime(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "image/jpeg";
    case PictureFormat::Png: return "image/png";
    case PictureFormat::Webp: return "image/webp";
    case PictureFormat::Gif: return "image/gif";
    case PictureFormat::Avif: return "image/avif";
    case PictureFormat::Heic: return "image/heic";
    case PictureFormat::Other: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> pictureExtension(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg: return "jpg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Webp: return "webp";
    case PictureFormat::Gif: return "gif";
    case PictureFormat::Avif: return "avif";
    case PictureFormat::Heic: return "heic";
    case PictureFormat::Other: break;
  }
  return std::nullopt;
}

}  // namespace velna::core
