/*
 * Sorts a picked file into Photo, Video or File, and rewrites file names. The decision reads the
 * picker's type first and the name's extension second. bareType and lowerExtension bring both
 * inputs to lower case, so the lists and literal types compare exactly. withExtension keeps a dot
 * that starts a name or sits in a directory from being taken as an extension.
 */
#include "core/preparation/picked_kind.h"

#include <algorithm>
#include <array>

namespace velna::core {
namespace {

// Only ASCII letters change; other bytes, including UTF-8 ones, pass through, and the current
// locale plays no part.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lowerAscii);
  return result;
}

// The type without parameters, lower-cased: "Image/SVG+XML; charset=x" → "image/svg+xml".
std::string bareType(std::string_view mime) {
  // With no ';' the find gives npos, and substr then keeps the whole string.
  const auto end = mime.find(';');
  std::string_view type = mime.substr(0, end);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  return lowered(type);
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// A dot in a directory can't count: "dir.d/photo" becomes "photo", which gives "".
std::string lowerExtension(std::string_view name) {
  const auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".jpg" gives "".
  if (dot == std::string_view::npos || dot == 0) return {};
  return lowered(name.substr(dot + 1));
}

MediaKind pickedKind(std::string_view name, std::string_view mime, SendAs sendAs) {
  static constexpr std::array<std::string_view, 8> kPictureExtensions = {"jpg",  "jpeg", "png",  "gif",
                                                                         "webp", "heic", "heif", "avif"};
  static constexpr std::array<std::string_view, 4> kVideoExtensions = {"mp4", "mov", "m4v", "webm"};
  // The user's choice outranks anything detected.
  if (sendAs == SendAs::File) return MediaKind::File;
  const std::string type = bareType(mime);
  const std::string extension = lowerExtension(name);
  // SVG is tested before the "image/" prefix, since it would otherwise become a Photo.
  if (type == "image/svg+xml" || (type.empty() && extension == "svg")) return MediaKind::File;
  if (type.starts_with("image/")) return MediaKind::Photo;
  if (type.starts_with("video/")) return MediaKind::Video;
  // The extension is consulted only when no type came: "photo.jpg" typed
  // "application/octet-stream" stays a File.
  if (type.empty() && among(kPictureExtensions, extension)) return MediaKind::Photo;
  if (type.empty() && among(kVideoExtensions, extension)) return MediaKind::Video;
  return MediaKind::File;
}

std::string withExtension(std::string_view name, std::string_view extension, std::string_view fallbackStem) {
  std::string_view stem = name;
  const auto dot = stem.rfind('.');
  const auto slash = stem.find_last_of('/');
  // A dot at 0 or right after the last slash starts a hidden name, and one before the slash lies
  // in a directory; neither is cut off.
  if (dot != std::string_view::npos && dot != 0 && (slash == std::string_view::npos || dot > slash + 1)) {
    stem = stem.substr(0, dot);
  }
  // An empty name (or stem) takes the fallback: "" with "png" and "image" gives "image.png".
  std::string result(stem.empty() ? fallbackStem : stem);
  result += '.';
  result += extension;
  return result;
}

}  // namespace velna::core
