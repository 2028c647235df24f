/*
 * Tests photo preparation end to end through prepareAttachment on real files written into a
 * temporary folder. Fixtures make JPEG, PNG, GIF, TIFF and HEIC pictures and add GPS tags with an
 * external metadata tool; results are checked by reading the written file back, its tags, its
 * markers and the data addresses of the thumbnail and placeholder. The PhotoPreparation fixture
 * gives each test its own folder and shares one slow-to-make HEIC across the process. Further
 * tests cover smallerCopy, the HEIC decoder and the JPEG display copy made for received HEIC
 * pictures.
 */
#include "core/preparation/photo_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/validator.h"
#include "core/preparation/display_copy.h"
#include "core/preparation/heif_decoder.h"
#include "core/preparation/jpeg_location.h"
#include "core/preparation/picture_codec.h"
#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/prepare_attachment.h"
#include "core/primitives/base64.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::TempFolder;

// The picture inside a data address, decoded, with its encoded size.
struct InlineImage {
  std::string mime;
  std::size_t bytes = 0;
  int width = 0;
  int height = 0;
};

// The mime type lies between "data:" and ';', e.g. "data:image/webp;base64,..." gives
// "image/webp"; the picture is the base64 text after the comma, opened to read its size.
InlineImage inlineImage(const std::optional<std::string>& address) {
  EXPECT_TRUE(address);
  // On any failure an empty result is returned so the expectations fail without crashing the test.
  if (!address) return {};
  EXPECT_TRUE(validateInlineImage(*address)) << address->substr(0, 40);
  const auto comma = address->find(',');
  const std::optional<SecretBytes> decoded = base64Decode(std::string_view(*address).substr(comma + 1));
  EXPECT_TRUE(decoded);
  if (!decoded) return {};
  const Bytes bytes(decoded->data(), decoded->data() + decoded->size());
  const vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  return {address->substr(5, address->find(';') - 5), bytes.size(), image.width(), image.height()};
}

std::uintmax_t sizeOf(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

// Offsets [begin, end) of the first APP1 segment of a JPEG with this id.
std::pair<std::size_t, std::size_t> app1Segment(const Bytes& jpeg, std::string_view id) {
  const std::string text(jpeg.begin(), jpeg.end());
  // The identifier starts 4 bytes into the segment, after the 2-byte marker and 2-byte length.
  const std::size_t begin = text.find(id) - 4;
  // The length counts itself but not the marker, so a length of 0x0100 spans 258 bytes.
  return {begin, begin + 2 + (jpeg[begin + 2] << 8 | jpeg[begin + 3])};
}

class PhotoPreparation : public ::testing::Test {
 protected:
  // The imaging library is started once for the whole suite.
  static void SetUpTestSuite() { startImaging(); }
  // The shared HEIC folder is deleted after the last test.
  static void TearDownTestSuite() {
    delete heic_;
    heic_ = nullptr;
  }

  // HEIC encoding is slow: one picture, made when a test first asks, serves
  // every HEIC case of the process.
  std::filesystem::path heic() const {
    // Made on first use; each call then copies it into the test's own folder, so a test may alter
    // its copy freely.
    if (heic_ == nullptr) {
      heic_ = new TempFolder();
      testing::savePicture(testing::photoLike(320, 240, 6, false), *heic_ / "photo.heic", 50);
      testing::addGps(*heic_ / "photo.heic");
    }
    std::filesystem::copy_file(*heic_ / "photo.heic", folder_ / "photo.heic",
                               std::filesystem::copy_options::overwrite_existing);
    return folder_ / "photo.heic";
  }
  // Grain and quality steer the file size, which decides whether a picture counts as already
  // small.
  std::filesystem::path jpegWithGps(std::string_view name, int width, int height, double grain, int quality) const {
    const std::filesystem::path path = folder_ / name;
    testing::savePicture(testing::photoLike(width, height, grain, false), path, quality);
    testing::addGps(path);
    return path;
  }
  std::filesystem::path work() const { return folder_ / "work"; }

  static TempFolder* heic_;
  TempFolder folder_;
};

TempFolder* PhotoPreparation::heic_ = nullptr;

TEST_F(PhotoPreparation, ALargeJpegBecomesASmallerCopyWithoutLocation) {
  const std::filesystem::path input = jpegWithGps("IMG_1.jpeg", 3000, 2000, 14, 95);
  // Over 1.5 MB, the picture cannot take the already-small path.
  ASSERT_GT(sizeOf(input), 1500000u);
  ASSERT_FALSE(testing::locationTags(testing::exifTags(input)).empty());
  const PreparedAttachment prepared =
      prepareAttachment(input, work(), {.name = "IMG_1.jpeg", .mime = "image/jpeg", .smaller = true});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(prepared.output->parent_path(), work());
  EXPECT_EQ(prepared.meta.width, 1600);
  // 2000 × 1600 / 3000 is about 1066.7, which rounds to 1067.
  EXPECT_EQ(prepared.meta.height, 1067);
  EXPECT_LE(sizeOf(*prepared.output), 500000u);
  EXPECT_EQ(prepared.meta.mime, "image/jpeg");
  EXPECT_EQ(prepared.meta.name, "IMG_1.jpg");
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
  const vips::VImage sent = vips::VImage::new_from_file(prepared.output->c_str());
  EXPECT_EQ(sent.width(), 1600);
  const InlineImage thumbnail = inlineImage(prepared.meta.thumbnail);
  EXPECT_EQ(thumbnail.mime, "image/webp");
  // The thumbnail must stay within 40 KB and 480 pixels on its longer edge.
  EXPECT_LE(thumbnail.bytes, 40960u);
  EXPECT_LE(std::max(thumbnail.width, thumbnail.height), 480);
  const InlineImage placeholder = inlineImage(prepared.meta.placeholder);
  EXPECT_EQ(placeholder.mime, "image/jpeg");
  // The 3:2 picture gives a 24 × 16 placeholder.
  EXPECT_EQ(placeholder.width, 24);
  EXPECT_EQ(placeholder.height, 16);
  // No version is set for a picture that is not an unconverted HEIC.
  EXPECT_FALSE(prepared.meta.version);
}

TEST_F(PhotoPreparation, ASmallJpegKeepsItsBytesApartFromTheGpsDirectory) {
  const std::filesystem::path input = jpegWithGps("small.jpg", 1200, 800, 4, 85);
  const Bytes original = testing::readBytes(input);
  ASSERT_LT(original.size(), 500000u);
  // Without .smaller the picture is sent as picked, so its metadata is edited in place.
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "small.jpg", .mime = "image/jpeg"});
  ASSERT_TRUE(prepared.output);
  const Bytes sent = testing::readBytes(*prepared.output);
  // In-place editing keeps the size, so offsets line up byte for byte.
  ASSERT_EQ(sent.size(), original.size());
  // Only the EXIF segment and the XMP segment (whose GPS entries exiftool
  // also wrote) differ.
  const auto exif = app1Segment(original, std::string_view("Exif\0\0", 6));
  const auto xmp = app1Segment(original, "http://ns.adobe.com/xap/1.0/");
  // Every byte outside the two APP1 segments must be unchanged.
  for (std::size_t i = 0; i < original.size(); ++i) {
    const bool metadata = (i >= exif.first && i < exif.second) || (i >= xmp.first && i < xmp.second);
    if (!metadata && original[i] != sent[i]) {
      ADD_FAILURE() << "byte " << i << " changed";
      break;
    }
  }
  // The EXIF segment itself must have changed, proving the GPS directory was removed.
  EXPECT_NE(Bytes(original.begin() + static_cast<std::ptrdiff_t>(exif.first), original.begin() + static_cast<std::ptrdiff_t>(exif.second)),
            Bytes(sent.begin() + static_cast<std::ptrdiff_t>(exif.first), sent.begin() + static_cast<std::ptrdiff_t>(exif.second)));
  const nlohmann::json tags = testing::exifTags(*prepared.output);
  EXPECT_EQ(testing::locationTags(tags), std::vector<std::string>{});
  EXPECT_EQ(prepared.meta.width, 1200);
  EXPECT_EQ(prepared.meta.height, 800);
  EXPECT_EQ(prepared.meta.name, "small.jpg");
}

TEST_F(PhotoPreparation, ASmallJpegAskedSmallerIsRebuiltNotReencoded) {
  const std::filesystem::path input = jpegWithGps("small.jpg", 1200, 800, 4, 85);
  const Bytes original = testing::readBytes(input);
  const PreparedAttachment prepared =
      prepareAttachment(input, work(), {.name = "small.jpg", .mime = "image/jpeg", .smaller = true});
  ASSERT_TRUE(prepared.output);
  const Bytes sent = testing::readBytes(*prepared.output);
  // A small picture asked smaller is not re-encoded: the sent bytes equal the Full-mode rebuild of
  // the original.
  EXPECT_EQ(*removeJpegLocation(original, JpegMode::Full), sent);
  for (const std::uint8_t marker : testing::jpegMarkers(sent)) {
    // Allowed are APP0, markers below 0xE0, APP2, APP14 and comments; no APP1 or other application
    // segment remains.
    EXPECT_TRUE(marker == 0xE0 || marker < 0xE0 || marker == 0xE2 || marker == 0xEE || marker == 0xFE)
        << "marker " << static_cast<int>(marker);
  }
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
}

// Sent as picked, a picture is decoded only at thumbnail scale: the size
// sent is still the full picture's, and the previews stand upright.
TEST_F(PhotoPreparation, OrientationSwapsTheDisplayedSize) {
  const std::filesystem::path input = jpegWithGps("turned.jpg", 1500, 1000, 0, 80);
  // Orientation 6 turns the picture, so its displayed size is swapped.
  ASSERT_EQ(testing::run("exiftool -q -overwrite_original -Orientation#=6 " + testing::quoted(input)), 0);
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "turned.jpg", .mime = "image/jpeg"});
  EXPECT_EQ(prepared.meta.width, 1000);
  EXPECT_EQ(prepared.meta.height, 1500);
  EXPECT_EQ(inlineImage(prepared.meta.placeholder).height, 24);
  EXPECT_EQ(inlineImage(prepared.meta.placeholder).width, 16);
  const auto thumbnail = inlineImage(prepared.meta.thumbnail);
  // The 480-pixel thumbnail edge goes to the displayed height.
  EXPECT_EQ(thumbnail.height, 480);
  EXPECT_EQ(thumbnail.width, 320);
}

TEST_F(PhotoPreparation, TransparentPicturesStayTransparent) {
  struct Case {
    const char* name;
    int width;
    bool smaller;
    int expectedWidth;
  };
  // An 800-pixel picture is kept as it is; a 2400-pixel one asked smaller comes down to a
  // 1600-pixel edge.
  for (const Case& c : {Case{"kept", 800, false, 800}, Case{"smaller copy", 2400, true, 1600}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path input = folder_ / (std::string(c.name) + ".png");
    // The height is two thirds of the width, e.g. 800 gives 533; true asks for an alpha channel.
    testing::savePicture(testing::photoLike(c.width, c.width * 2 / 3, 0, true), input, 0);
    ASSERT_EQ(testing::run("exiftool -q -overwrite_original -PNG:Comment=secret -XMP-exif:GPSLatitude=52.5N " +
                           testing::quoted(input)), 0);
    const PreparedAttachment prepared =
        prepareAttachment(input, work(), {.name = "picture.png", .mime = "image/png", .smaller = c.smaller});
    ASSERT_TRUE(prepared.output);
    EXPECT_EQ(prepared.meta.width, c.expectedWidth);
    // Either a kept PNG or a WebP re-encoding is accepted, as long as alpha survives.
    EXPECT_TRUE(prepared.meta.mime == "image/png" || prepared.meta.mime == "image/webp") << prepared.meta.mime;
    const vips::VImage sent = vips::VImage::new_from_file(prepared.output->c_str());
    EXPECT_TRUE(sent.has_alpha());
    const nlohmann::json tags = testing::exifTags(*prepared.output);
    EXPECT_EQ(testing::locationTags(tags), std::vector<std::string>{});
    // The PNG comment must also be gone, not only the GPS tag.
    EXPECT_FALSE(tags.contains("PNG:Comment"));
  }
}

TEST_F(PhotoPreparation, AnAnimatedGifKeepsItsFramesAndLosesItsXmp) {
  testing::saveAnimatedGif(folder_ / "moving.gif");
  ASSERT_EQ(testing::run("exiftool -q -overwrite_original -XMP-exif:GPSLatitude=52.5N " +
                         testing::quoted(folder_ / "moving.gif")), 0);
  const PreparedAttachment prepared =
      prepareAttachment(folder_ / "moving.gif", work(), {.name = "moving.gif", .mime = "image/gif", .smaller = true});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(prepared.meta.mime, "image/gif");
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
  const vips::VImage frames = vips::VImage::new_from_file(prepared.output->c_str(), vips::VImage::option()->set("n", -1));
  // All three frames must survive.
  EXPECT_EQ(frames.get_int("n-pages"), 3);
}

TEST_F(PhotoPreparation, AnAnimatedGifIsSentUnchangedEvenWhenAskedSmaller) {
  testing::saveAnimatedGif(folder_ / "moving.gif");
  const PreparedAttachment prepared =
      prepareAttachment(folder_ / "moving.gif", work(), {.name = "moving", .mime = "image/gif", .smaller = true});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  // A GIF without metadata cleans to the same bytes, so no new file is written and it is not
  // converted even when asked smaller.
  EXPECT_FALSE(prepared.output);
  EXPECT_EQ(prepared.meta.mime, "image/gif");
  // The name without an extension gets the detected format's one.
  EXPECT_EQ(prepared.meta.name, "moving.gif");
  EXPECT_EQ(prepared.meta.width, 40);
  EXPECT_EQ(prepared.meta.height, 30);
  // smallerCopy refuses an animated picture.
  EXPECT_THROW(smallerCopy(folder_ / "moving.gif", work(), prepared.meta), PreparationFailed);
}

TEST_F(PhotoPreparation, HeicIsSentUnconvertedWithVersionThree) {
  const std::filesystem::path input = heic();
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "IMG_2.HEIF", .mime = "image/heic"});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  EXPECT_EQ(prepared.meta.version, 3);
  EXPECT_EQ(prepared.meta.mime, "image/heic");
  // "HEIF" counts as the right extension for a HEIC, so the name is kept.
  EXPECT_EQ(prepared.meta.name, "IMG_2.HEIF");
  EXPECT_EQ(prepared.meta.width, 320);
  ASSERT_TRUE(prepared.output);
  // Cleaning edits the HEIC in place, so the size stays.
  EXPECT_EQ(sizeOf(*prepared.output), sizeOf(input));
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
  EXPECT_EQ(inlineImage(prepared.meta.thumbnail).width, 320);
  EXPECT_EQ(vips::VImage::new_from_file(prepared.output->c_str()).width(), 320);
}

// Asked smaller, a HEIC is always converted, here to JPEG without a version.
TEST_F(PhotoPreparation, HeicAskedSmallerBecomesAJpeg) {
  const PreparedAttachment prepared =
      prepareAttachment(heic(), work(), {.name = "IMG_2.heic", .mime = "image/heic", .smaller = true});
  EXPECT_EQ(prepared.meta.mime, "image/jpeg");
  EXPECT_EQ(prepared.meta.name, "IMG_2.jpg");
  EXPECT_FALSE(prepared.meta.version);
}

// Grows the metadata box by `extra` bytes of padding and moves every
// item's file offsets (iloc version 0 or 1, 4-byte fields) along.
Bytes inflatedMeta(Bytes heic, std::uint32_t extra) {
  // ISO box fields are big-endian.
  const auto be32 = [&heic](std::size_t at) {
    return static_cast<std::uint32_t>(heic[at]) << 24 | heic[at + 1] << 16 | heic[at + 2] << 8 | heic[at + 3];
  };
  const auto put32 = [&heic](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) heic[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  std::size_t meta = 0;
  // Walks the top-level boxes by their 32-bit sizes until the meta box.
  while (std::string(heic.begin() + static_cast<std::ptrdiff_t>(meta) + 4, heic.begin() + static_cast<std::ptrdiff_t>(meta) + 8) != "meta") {
    meta += be32(meta);
  }
  const std::string text(heic.begin(), heic.end());
  // The iloc box starts 4 bytes before its type, at its size field.
  const std::size_t iloc = text.find("iloc", meta) - 4;
  // After size and type come the version byte and 3 flag bytes.
  const std::uint8_t version = heic[iloc + 8];
  EXPECT_LE(version, 1);
  // The high and low nibbles give 4-byte offset and length fields.
  EXPECT_EQ(heic[iloc + 12], 0x44);
  // The base offset is 0 or 4 bytes; byte iloc + 14 then holds the 16-bit item count.
  const std::size_t baseSize = heic[iloc + 13] >> 4;
  EXPECT_TRUE(baseSize == 0 || baseSize == 4);
  std::size_t at = iloc + 14;
  const std::uint32_t items = heic[at] << 8 | heic[at + 1];
  at += 2;
  for (std::uint32_t i = 0; i < items; ++i) {
    at += 2;  // id
    // In version 1 the low nibble of the construction method's second byte must be 0 for data
    // stored in the file.
    const bool inFile = version == 0 || (heic[at + 1] & 0x0F) == 0;
    at += (version == 1 ? 2 : 0) + 2;  // construction method, data reference
    // With a base offset only the base moves; without one each extent's offset moves.
    if (baseSize == 4 && inFile) put32(at, be32(at) + extra);
    at += baseSize;
    const std::uint32_t extents = heic[at] << 8 | heic[at + 1];
    at += 2;
    // Each extent is 4 bytes of offset then 4 of length.
    for (std::uint32_t e = 0; e < extents; ++e, at += 8) {
      if (baseSize == 0 && inFile) put32(at, be32(at) + extra);
    }
  }
  const std::uint32_t metaSize = be32(meta);
  put32(meta, metaSize + extra);
  // A free box of extra bytes in all: an 8-byte header and extra - 8 zeros.
  Bytes padding = testing::isoBox("free", Bytes(extra - 8, 0));
  // Inserted right after meta, so every later byte moves by extra, matching the offsets moved
  // above.
  heic.insert(heic.begin() + static_cast<std::ptrdiff_t>(meta + metaSize), padding.begin(), padding.end());
  return heic;
}

TEST_F(PhotoPreparation, AHeicWithAnOversizedMetadataBoxIsReencodedWithoutLocation) {
  const std::filesystem::path input = folder_ / "oversized.heic";
  // 17 MiB of padding makes the metadata box oversized while the picture still decodes.
  testing::writeBytes(input, inflatedMeta(testing::readBytes(heic()), 17 * 1024 * 1024));
  ASSERT_FALSE(testing::locationTags(testing::exifTags(input)).empty()) << "the fixture still carries GPS";
  ASSERT_EQ(vips::VImage::new_from_file(input.c_str()).width(), 320) << "and still decodes";
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "oversized.heic", .mime = "image/heic"});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  EXPECT_EQ(prepared.meta.mime, "image/jpeg");
  EXPECT_EQ(prepared.meta.name, "oversized.jpg");
  EXPECT_FALSE(prepared.meta.version);
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
}

TEST_F(PhotoPreparation, TheHeicDecoderReadsWhatTheImagingLibraryWrote) {
  const vips::VImage decoded = decodeHeif(testing::readBytes(heic()));
  EXPECT_EQ(decoded.width(), 320);
  EXPECT_EQ(decoded.height(), 240);
  EXPECT_EQ(decoded.bands(), 3);
  Bytes broken = testing::readBytes(heic());
  // A file cut in half must fail with the HEIC decoder's own text.
  broken.resize(broken.size() / 2);
  try {
    decodeHeif(broken);
    FAIL() << "a cut HEIC decodes";
  } catch (const PreparationFailed& failure) {
    EXPECT_STREQ(failure.what(), "This HEIC photo could not be read.");
  }
}

TEST_F(PhotoPreparation, AJpegWhoseMetadataCannotBeReadIsReencoded) {
  const std::filesystem::path input = folder_ / "odd.jpg";
  const Bytes plain = testing::plainJpeg(64, 48, 80);
  // A TIFF header in neither byte order makes cleaning fail, so the picture is re-encoded without
  // any APP1 segment.
  const Bytes badExif = testing::segment(0xE1, testing::bytesOf(std::string_view("Exif\0\0XX\0\0\0\0\0\0", 14)));
  testing::writeBytes(input, testing::withSegments(plain, {badExif}));
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "odd.jpeg", .mime = "image/jpeg"});
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(prepared.meta.mime, "image/jpeg");
  // A re-encoded picture takes the encoder's extension, so "jpeg" becomes "jpg".
  EXPECT_EQ(prepared.meta.name, "odd.jpg");
  const std::vector<std::uint8_t> markers = testing::jpegMarkers(testing::readBytes(*prepared.output));
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0);
}

TEST_F(PhotoPreparation, AFormatWhoseMetadataIsNotEditedIsReencoded) {
  const std::filesystem::path input = folder_ / "scan.tiff";
  // The TIFF's metadata is not edited, so only a re-encoding to JPEG can drop the location.
  testing::savePicture(testing::photoLike(300, 200, 0, false), input, 90);
  testing::addGps(input);
  ASSERT_FALSE(testing::locationTags(testing::exifTags(input)).empty());
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "scan.tiff", .mime = "image/tiff"});
  EXPECT_EQ(prepared.kind, MediaKind::Photo);
  EXPECT_EQ(prepared.meta.mime, "image/jpeg");
  EXPECT_EQ(prepared.meta.name, "scan.jpg");
  EXPECT_EQ(prepared.meta.width, 300);
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
}

TEST_F(PhotoPreparation, WhatCannotBeCleanedOrDecodedIsNotSent) {
  testing::writeBytes(folder_ / "garbage.jpg", testing::bytesOf("not a picture at all"));
  try {
    prepareAttachment(folder_ / "garbage.jpg", work(), {.name = "garbage.jpg", .mime = "image/jpeg"});
    FAIL() << "prepared";
  } catch (const PreparationFailed& failure) {
    // Neither decodable nor cleanable, the file fails with the location text.
    EXPECT_STREQ(failure.what(), "This photo could not be sent without where it was taken. Try another copy of it.");
  }
}

TEST_F(PhotoPreparation, AHeicTheDecoderRejectsGoesCleanedAsAFile) {
  // The picture item's type renamed: its metadata can be cleaned, its
  // picture cannot be decoded.
  Bytes bytes = testing::readBytes(heic());
  const std::size_t item = std::string(bytes.begin(), bytes.end()).find("hvc1");
  ASSERT_NE(item, std::string::npos);
  // Renaming the picture item's type leaves the metadata cleanable but stops decoding, so the HEIC
  // goes as a file without size, thumbnail or version.
  std::copy_n("zzzz", 4, bytes.begin() + static_cast<std::ptrdiff_t>(item));
  testing::writeBytes(folder_ / "broken.heic", bytes);
  const PreparedAttachment prepared =
      prepareAttachment(folder_ / "broken.heic", work(), {.name = "broken.heic", .mime = "image/heic"});
  EXPECT_EQ(prepared.kind, MediaKind::File);
  EXPECT_EQ(prepared.meta.mime, "image/heic");
  EXPECT_FALSE(prepared.meta.width);
  EXPECT_FALSE(prepared.meta.thumbnail);
  EXPECT_FALSE(prepared.meta.version);
  ASSERT_TRUE(prepared.output);
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
}

TEST_F(PhotoPreparation, SvgIsSentAsAFile) {
  testing::writeBytes(folder_ / "drawing.svg", testing::bytesOf("<svg xmlns='http://www.w3.org/2000/svg'/>"));
  const PreparedAttachment prepared =
      prepareAttachment(folder_ / "drawing.svg", work(), {.name = "drawing.svg", .mime = "image/svg+xml"});
  EXPECT_EQ(prepared.kind, MediaKind::File);
  EXPECT_FALSE(prepared.output);
  EXPECT_EQ(prepared.meta.mime, "image/svg+xml");
  EXPECT_FALSE(prepared.meta.width);
}

TEST_F(PhotoPreparation, ASmallerCopyMustBeSmaller) {
  const std::filesystem::path large = jpegWithGps("large.jpg", 2400, 1600, 14, 95);
  MediaDescriptor meta;
  meta.name = "large.jpg";
  meta.mime = "image/jpeg";
  const PreparedAttachment copy = smallerCopy(large, work(), meta);
  ASSERT_TRUE(copy.output);
  EXPECT_LT(sizeOf(*copy.output), sizeOf(large));
  EXPECT_EQ(copy.meta.width, 1600);

  // Already a clean small picture: the rebuild gives the same bytes.
  const std::filesystem::path small = folder_ / "clean.jpg";
  testing::writeBytes(small, testing::plainJpeg(100, 80, 80));
  // A clean picture this small rebuilds to the same bytes, so no smaller copy exists and
  // smallerCopy must fail.
  try {
    smallerCopy(small, work(), meta);
    FAIL() << "a copy no smaller was made";
  } catch (const PreparationFailed& failure) {
    EXPECT_STREQ(failure.what(), "A smaller copy of this photo could not be made.");
  }
}

}  // namespace
}  // namespace velna::core

namespace velna::core {
namespace {

// The web view cannot draw HEIC: it is handed a JPEG of the same picture.
TEST_F(PhotoPreparation, AReceivedHeicIsShownAsAJpegOfTheSamePicture) {
  const testing::Bytes heif = testing::readBytes(heic());
  const std::vector<std::uint8_t> shown = heifDisplayJpeg(heif);
  ASSERT_GE(shown.size(), 3U);
  // The display copy must start with the JPEG start-of-image marker.
  EXPECT_EQ(shown[0], 0xFF);
  EXPECT_EQ(shown[1], 0xD8);
  const vips::VImage picture = vips::VImage::new_from_buffer(shown.data(), shown.size(), "");
  // Either orientation of the 320 × 240 picture is accepted.
  EXPECT_EQ(std::max(picture.width(), picture.height()), 320);
  EXPECT_EQ(std::min(picture.width(), picture.height()), 240);
  EXPECT_THROW(heifDisplayJpeg(testing::bytesOf("not a picture at all")), std::exception);
  // The check ignores case, parameters after ';' and leading spaces, while "image/heics" and an
  // empty type need no copy.
  for (const char* type : {"image/heic", "IMAGE/HEIF; q=1", " image/heic"}) EXPECT_TRUE(needsDisplayCopy(type)) << type;
  for (const char* type : {"image/jpeg", "image/heics", ""}) EXPECT_FALSE(needsDisplayCopy(type)) << type;
}

}  // namespace
}  // namespace velna::core
