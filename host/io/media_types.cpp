/*
 * Chooses the Content-Type the media scheme sends: streams keep only video and audio types, served
 * files may also be certain image types or PDF, and everything else becomes the opaque type.
 */
#include "host/io/media_types.h"

#include <algorithm>
#include <array>

namespace velna::host {

namespace {

constexpr std::array<std::string_view, 7> kPassiveFileTypes{"image/jpeg", "image/png",  "image/gif",      "image/webp",
                                                            "image/avif", "image/bmp", "application/pdf"};

// Printable ASCII only, so a type never carries a line break into a header.
bool isPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool isMediaType(std::string_view mime) {
  // Case-sensitive, and something must follow the slash, so "video/" alone or "Video/mp4" is
  // refused.
  for (std::string_view top : {"video/", "audio/"}) {
    if (mime.starts_with(top) && mime.size() > top.size()) return isPrintable(mime);
  }
  return false;
}

}  // namespace

std::string streamContentType(std::string_view mime) {
  return std::string(isMediaType(mime) ? mime : kOpaqueType);
}

std::string fileContentType(std::string_view mime) {
  // Exact match only, so any parameters on these types make them opaque.
  const bool passive = isMediaType(mime) ||
                       std::find(kPassiveFileTypes.begin(), kPassiveFileTypes.end(), mime) != kPassiveFileTypes.end();
  return std::string(passive ? mime : kOpaqueType);
}

}  // namespace velna::host
