/*
 * Decides which received picture types get a JPEG copy for display, and makes that copy by
 * decoding the HEIF bytes, fitting them within the display size and encoding them as JPEG.
 */
#include "core/preparation/display_copy.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/preparation/heif_decoder.h"
#include "core/preparation/picture_codec.h"

namespace velna::core {

namespace {

constexpr int kDisplayQuality = 92;

}  // namespace

bool needsDisplayCopy(std::string_view mime) {
  // Only the part before any parameter counts, lowered and then trimmed, so " IMAGE/HEIC; x=1"
  // becomes "image/heic" and matches.
  std::string base(mime.substr(0, mime.find(';')));
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::tolower(c); });
  base.erase(0, base.find_first_not_of(" \t"));
  base.erase(base.find_last_not_of(" \t") + 1);
  return base == "image/heic" || base == "image/heif";
}

std::vector<std::uint8_t> heifDisplayJpeg(std::span<const std::uint8_t> heif) {
  // The decoded picture goes through fitWithin with the 4,096-pixel limit before being encoded at
  // quality 92.
  return encodeJpeg(fitWithin(decodeHeif(heif), kDisplayLongestEdge), kDisplayQuality);
}

}  // namespace velna::core
