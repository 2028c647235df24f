/*
 * Table tests for the name and type rules and for picture sniffing. Each table row states its
 * inputs and the expected outcome, and the failure message carries the row's name. The ftyp helper
 * builds ISO media boxes whose size byte covers exactly the brands given, so rows can place a
 * brand inside or beyond the box.
 */
#include "core/preparation/picked_kind.h"

#include <gtest/gtest.h>

#include "core/preparation/picture_format.h"
#include "core/preparation/preparation_fixtures.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::bytesOf;
using namespace std::string_view_literals;

// The rows cover mixed-case types with parameters, upper-case extensions, types outside the lists
// and names with no usable extension.
TEST(PickedKind, FollowsTheTypeThenTheExtension) {
  struct Case {
    const char* name;
    const char* mime;
    SendAs sendAs;
    MediaKind kind;
  };
  const Case cases[] = {
      {"a.jpg", "image/jpeg", SendAs::Detected, MediaKind::Photo},
      {"a.jpg", "image/jpeg", SendAs::File, MediaKind::File},
      {"drawing.svg", "image/svg+xml", SendAs::Detected, MediaKind::File},
      {"drawing", "Image/SVG+XML; charset=utf-8", SendAs::Detected, MediaKind::File},
      {"drawing.svg", "", SendAs::Detected, MediaKind::File},
      {"scan.tiff", "image/tiff", SendAs::Detected, MediaKind::Photo},
      {"IMG_1.HEIC", "", SendAs::Detected, MediaKind::Photo},
      {"a.heif", "", SendAs::Detected, MediaKind::Photo},
      {"a.avif", "", SendAs::Detected, MediaKind::Photo},
      {"clip.MOV", "", SendAs::Detected, MediaKind::Video},
      {"clip.webm", "", SendAs::Detected, MediaKind::Video},
      {"clip.mkv", "", SendAs::Detected, MediaKind::File},
      {"clip.bin", "video/x-matroska", SendAs::Detected, MediaKind::Video},
      {"photo.jpg", "application/octet-stream", SendAs::Detected, MediaKind::File},
      {"notes.txt", "text/plain", SendAs::Detected, MediaKind::File},
      {"", "", SendAs::Detected, MediaKind::File},
      {".jpg", "", SendAs::Detected, MediaKind::File},
  };
  // The name and type are streamed after a failure so that the failing row can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(pickedKind(c.name, c.mime, c.sendAs), c.kind) << c.name << " " << c.mime;
  }
}

// Covers replacement, addition, the fallback stem, double extensions, hidden names and dots inside
// directories.
TEST(PickedKind, ExtensionsAreReplacedOrAdded) {
  struct Case {
    const char* name;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"IMG_1.png", "jpg", "IMG_1.jpg"},
      {"IMG_1", "jpg", "IMG_1.jpg"},
      {"", "png", "image.png"},
      {"archive.tar.gz", "webp", "archive.tar.webp"},
      {".hidden", "jpg", ".hidden.jpg"},
      {"dir.d/photo", "jpg", "dir.d/photo.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(withExtension(c.name, c.extension, "image"), c.expected) << c.name;
  EXPECT_EQ(lowerExtension("A.JpEg"), "jpeg");
  // The dot in "dir.d" belongs to the directory, so there is no extension.
  EXPECT_EQ(lowerExtension("dir.d/photo"), "");
}

TEST(PictureFormat, DetectedFromTheFirstBytes) {
  // The box is the 4-byte big-endian size, with only its low byte set, then "ftyp" and then the
  // brands. For example, 12 bytes of brands give a size of 20. The layout is the major brand, a
  // 4-byte minor version, then the compatible brands.
  const auto ftyp = [](std::string_view brands) {
    Bytes box = {0, 0, 0, static_cast<std::uint8_t>(8 + brands.size())};
    const Bytes rest = testing::concat({bytesOf("ftyp"), bytesOf(brands)});
    box.insert(box.end(), rest.begin(), rest.end());
    return box;
  };
  struct Case {
    const char* name;
    Bytes head;
    PictureFormat format;
  };
  // WebP and WAV share the RIFF header and differ only at the form type 8 bytes in. "JPEG cut"
  // shows that two bytes are too few for a match.
  const std::vector<Case> cases = {
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::Jpeg},
      {"JPEG cut", {0xFF, 0xD8}, PictureFormat::Other},
      {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, PictureFormat::Png},
      {"WebP", bytesOf("RIFF\x10\0\0\0WEBPVP8 "sv), PictureFormat::Webp},
      {"WAV", bytesOf("RIFF\x10\0\0\0WAVEfmt "sv), PictureFormat::Other},
      {"GIF", bytesOf("GIF89a"), PictureFormat::Gif},
      {"HEIC major brand", ftyp("heic\0\0\0\0mif1"sv), PictureFormat::Heic},
      {"HEIC compatible brand", ftyp("abcd\0\0\0\0msf1"sv), PictureFormat::Heic},
      {"AVIF", ftyp("avif\0\0\0\0mif1miaf"sv), PictureFormat::Avif},
      {"AVIF sequence wins over mif1", ftyp("mif1\0\0\0\0avis"sv), PictureFormat::Avif},
      {"minor version is no brand", ftyp("isom\0heic"sv.substr(0, 4)), PictureFormat::Other},
      {"MP4", ftyp("isom\0\0\0\0mp41"sv), PictureFormat::Other},
      {"brand past the box", testing::concat({ftyp("isom\0\0\0\0"sv), bytesOf("heic")}), PictureFormat::Other},
      {"empty", {}, PictureFormat::Other},
  };
  // The empty row checks that a head with no bytes gives Other.
  for (const Case& c : cases) EXPECT_EQ(detectPictureFormat(c.head), c.format) << c.name;
  // The minor version field that spells a brand is not one.
  Bytes minor = ftyp("isomheic"sv);
  EXPECT_EQ(detectPictureFormat(minor), PictureFormat::Other);
}

}  // namespace
}  // namespace velna::core
