/*
 * Tests PNG, WebP and GIF metadata removal on pictures built from real encoder output with
 * metadata pieces spliced in. Each test checks which pieces survive and that the image library
 * still decodes the result. Helpers list PNG chunk types, assemble PNGs and RIFF files from
 * chunks, and pull the header and data chunks out of a freshly encoded 2×2 PNG. Broken inputs,
 * such as cut files, missing end markers and oversized lengths, must all yield no result.
 */
#include "core/preparation/chunk_location.h"

#include <gtest/gtest.h>

#include <string>

#include "core/preparation/picture_codec.h"
#include "core/preparation/preparation_fixtures.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::bytesOf;

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The chunk types of a PNG in order.
std::vector<std::string> pngChunks(const Bytes& png) {
  std::vector<std::string> types;
  // The loop stops once fewer than 12 bytes remain, so a tail shorter than a chunk's framing is
  // not listed.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    // The first byte is widened to size_t before its shift by 24; the other bytes promote to int,
    // which holds their shifted values.
    const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    at += 12 + length;
  }
  return types;
}

Bytes pngOf(const std::vector<Bytes>& chunks) {
  Bytes png = kPngSignature;
  for (const Bytes& chunk : chunks) png.insert(png.end(), chunk.begin(), chunk.end());
  return png;
}

// A real 2×2 picture's header and data chunks.
struct PngParts {
  Bytes header;
  Bytes data;
  Bytes end = testing::pngChunk("IEND", {});
};

PngParts pngParts() {
  startImaging();
  // A black 2×2 image cast to 8-bit grey gives a small PNG. The loop below keeps the last IHDR and
  // the last IDAT it meets.
  const Bytes png = encodePng(vips::VImage::black(2, 2).copy(
      vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)).cast(VIPS_FORMAT_UCHAR));
  PngParts parts;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    const Bytes chunk(png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    const std::string type(chunk.begin() + 4, chunk.begin() + 8);
    if (type == "IHDR") parts.header = chunk;
    if (type == "IDAT") parts.data = chunk;
    at += 12 + length;
  }
  return parts;
}

TEST(PngLocation, DropsTextExifAndTimeChunksAndWhatFollowsTheEnd) {
  const PngParts parts = pngParts();
  // The tEXt payload is given an explicit length of 9 so the zero byte between keyword and text is
  // kept.
  const Bytes png = testing::concat(
      {pngOf({parts.header, testing::pngChunk("tEXt", bytesOf(std::string_view("GPS\0north", 9))),
              testing::pngChunk("iCCP", bytesOf("profile")), testing::pngChunk("eXIf", testing::tiffWithGps(true, 1)),
              testing::pngChunk("zTXt", bytesOf("z")), testing::pngChunk("iTXt", bytesOf("XML:com.adobe.xmp")),
              testing::pngChunk("tIME", Bytes(7, 1)), parts.data, parts.end}),
       bytesOf("trailing")});
  const std::optional<Bytes> cleaned = removePngLocation(png);
  ASSERT_TRUE(cleaned);
  // iCCP is not among the dropped types, so it survives; the trailing bytes after IEND are gone.
  EXPECT_EQ(pngChunks(*cleaned), (std::vector<std::string>{"IHDR", "iCCP", "IDAT", "IEND"}));
  startImaging();
  // A decoded width of 2 shows that the chunks left still form a picture.
  EXPECT_EQ(vips::VImage::new_from_buffer(cleaned->data(), cleaned->size(), "").width(), 2);
}

TEST(PngLocation, RefusesBrokenStructure) {
  const PngParts parts = pngParts();
  Bytes cut = pngOf({parts.header, parts.data, parts.end});
  cut.resize(cut.size() - 5);
  Bytes hugeLength = pngOf({parts.header, parts.data, parts.end});
  // Byte 8 is the high byte of the first chunk's length; setting its top bit makes the length
  // exceed 2^31 - 1.
  hugeLength[8] = 0x80;
  for (const auto& [name, png] : std::vector<std::pair<const char*, Bytes>>{
           {"no end chunk", pngOf({parts.header, parts.data})}, {"cut chunk", cut}, {"length over 2^31", hugeLength},
           {"no signature", bytesOf("PNG")}}) {
    EXPECT_FALSE(removePngLocation(png)) << name;
  }
}

TEST(PngLocation, AnimationIsAnAnimationControlChunkBeforeTheData) {
  const PngParts parts = pngParts();
  const Bytes control = testing::pngChunk("acTL", Bytes(8, 0));
  EXPECT_TRUE(isAnimatedPng(pngOf({parts.header, control, parts.data, parts.end})));
  // An acTL after IDAT is not counted, because the walk stops at the first IDAT.
  EXPECT_FALSE(isAnimatedPng(pngOf({parts.header, parts.data, control, parts.end})));
  EXPECT_FALSE(isAnimatedPng(pngOf({parts.header, parts.data, parts.end})));
}

Bytes webpChunk(std::string_view type, const Bytes& data) {
  Bytes chunk = bytesOf(type);
  // The length is four bytes little-endian, followed by the data and a zero pad for odd sizes.
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  chunk.insert(chunk.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) chunk.push_back(0);
  return chunk;
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body = bytesOf("WEBP");
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes file = bytesOf("RIFF");
  // The RIFF size counts everything after the size field, starting with "WEBP".
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST(WebpLocation, DropsExifAndXmpAndClearsTheirFlags) {
  startImaging();
  const Bytes simple = encodeWebp(vips::VImage::black(16, 8, vips::VImage::option()->set("bands", 3))
                                      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                      .cast(VIPS_FORMAT_UCHAR),
                                  80);
  // The picture chunk alone: the encoder may add chunks of its own.
  Bytes vp8;
  // Uses the same framing removeWebpLocation reads: a little-endian length, data padded to even,
  // and the end clamped to the file.
  for (std::size_t at = 12; at + 8 <= simple.size();) {
    const std::size_t length = simple[at + 4] | simple[at + 5] << 8 | simple[at + 6] << 16 | static_cast<std::size_t>(simple[at + 7]) << 24;
    const std::size_t end = std::min(simple.size(), at + 8 + length + (length & 1));
    if (std::string(simple.begin() + static_cast<std::ptrdiff_t>(at), simple.begin() + static_cast<std::ptrdiff_t>(at + 4)) == "VP8 ") {
      vp8.assign(simple.begin() + static_cast<std::ptrdiff_t>(at), simple.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at = end;
  }
  ASSERT_FALSE(vp8.empty());
  // VP8X: flags (EXIF 0x08, XMP 0x04, ICC 0x20), reserved, canvas 16×8 minus one.
  const Bytes header = webpChunk("VP8X", {0x2C, 0, 0, 0, 15, 0, 0, 7, 0, 0});
  const Bytes file = riff({header, webpChunk("ICCP", bytesOf("icc")), vp8, webpChunk("EXIF", testing::tiffWithGps(true, 1)),
                           webpChunk("XMP ", bytesOf("<x:xmpmeta exif:GPSLatitude='1'/>"))});
  const std::optional<Bytes> cleaned = removeWebpLocation(file);
  ASSERT_TRUE(cleaned);
  Bytes expectedHeader = header;
  // Byte 8 is the VP8X flags byte: 0x2C without EXIF 0x08 and XMP 0x04 leaves ICC 0x20.
  expectedHeader[8] = 0x20;
  EXPECT_EQ(*cleaned, riff({expectedHeader, webpChunk("ICCP", bytesOf("icc")), vp8}));
  EXPECT_EQ(vips::VImage::new_from_buffer(cleaned->data(), cleaned->size(), "").width(), 16);
}

TEST(WebpLocation, RefusesBrokenStructure) {
  const Bytes ok = riff({webpChunk("VP8 ", Bytes(10, 0))});
  Bytes overlong = ok;
  // Byte 16 is the low byte of the VP8 chunk's length at offset 12 + 4; 0xFF makes that length 255
  // against the 10 bytes present.
  overlong[16] = 0xFF;  // the chunk claims more than the file holds
  EXPECT_TRUE(removeWebpLocation(ok));
  EXPECT_FALSE(removeWebpLocation(overlong));
  // The file is 14 bytes, so riffEnd is 14 and only 2 bytes remain at offset 12, too few for an
  // 8-byte chunk header.
  EXPECT_FALSE(removeWebpLocation(bytesOf(std::string_view("RIFF\x0e\0\0\0WEBPVP", 14))));
  // Four bytes are fewer than the 12 that the RIFF and WEBP header needs.
  EXPECT_FALSE(removeWebpLocation(bytesOf("RIFF")));
}

TEST(GifLocation, DropsXmpAndCommentsKeepingEveryFrame) {
  const testing::TempFolder folder;
  testing::saveAnimatedGif(folder / "moving.gif");
  // exiftool writes an XMP application extension holding a GPS latitude and a comment extension
  // holding "here".
  ASSERT_EQ(testing::run("exiftool -q -overwrite_original -XMP-exif:GPSLatitude=52.5N -Comment=here " +
                         testing::quoted(folder / "moving.gif")), 0);
  const Bytes gif = testing::readBytes(folder / "moving.gif");
  ASSERT_NE(std::string(gif.begin(), gif.end()).find("XMP DataXMP"), std::string::npos);
  ASSERT_NE(std::string(gif.begin(), gif.end()).find("here"), std::string::npos);
  const std::optional<Bytes> cleaned = removeGifLocation(gif);
  ASSERT_TRUE(cleaned);
  const std::string text(cleaned->begin(), cleaned->end());
  EXPECT_EQ(text.find("XMP"), std::string::npos);
  EXPECT_EQ(text.find("GPS"), std::string::npos);
  EXPECT_EQ(text.find("here"), std::string::npos);
  EXPECT_EQ(cleaned->back(), 0x3B);
  const vips::VImage frames = vips::VImage::new_from_buffer(cleaned->data(), cleaned->size(), "",
                                                            vips::VImage::option()->set("n", -1));
  EXPECT_EQ(frames.get_int("n-pages"), 3);
  // Running removal on its own output returns the same bytes, so nothing that was kept is dropped
  // on a second pass.
  EXPECT_EQ(removeGifLocation(*cleaned), cleaned) << "nothing left to drop";

  // Half the file ends inside a block, and the eight-byte case below is shorter than the 13-byte
  // header.
  Bytes cut = gif;
  cut.resize(gif.size() / 2);
  // Without the final 0x3B the walk reaches the end of the data and fails.
  Bytes noTrailer = *cleaned;
  noTrailer.pop_back();
  for (const auto& [name, broken] : std::vector<std::pair<const char*, Bytes>>{
           {"cut", cut}, {"no trailer", noTrailer}, {"header only", Bytes(gif.begin(), gif.begin() + 8)}}) {
    EXPECT_FALSE(removeGifLocation(broken)) << name;
  }
}

}  // namespace
}  // namespace velna::core
