/*
 * Tests the location stripping of photo metadata at three levels. removeExifGps deletes the GPS
 * entry from a bare TIFF block in place. blankXmpEntries overwrites chosen XMP entries with
 * spaces. removeJpegLocation walks a whole JPEG, either editing its metadata in place (Light) or
 * rebuilding the file from the segments a picture needs (Full). The fixtures build small synthetic
 * TIFF blocks, segments and JPEGs, and each test checks exact byte offsets, marker lists or text
 * of the result.
 */
#include "core/preparation/jpeg_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/preparation/exif_location.h"
#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/xmp_location.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::bytesOf;

// An APP1 payload is this EXIF identifier, "Exif" and two zero bytes, followed directly by the
// TIFF block.
Bytes exifPayload(const Bytes& tiff) { return testing::concat({Bytes{'E', 'x', 'i', 'f', 0, 0}, tiff}); }

Bytes xmpPayload(std::string_view xml) {
  // The length 29 is passed explicitly so the namespace's terminating zero byte is kept; a view
  // built from the literal alone would stop at that zero.
  return testing::concat({bytesOf(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)), bytesOf(xml)});
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes are compared as text, so a needle split by a zero byte or a segment boundary still
// matches only if it is contiguous.
bool contains(const Bytes& haystack, std::string_view needle) { return text(haystack).find(needle) != std::string::npos; }

TEST(ExifLocation, RemovesTheGpsDirectoryInEitherByteOrder) {
  // Counts and offsets in a TIFF block follow its byte order, so the same removal must work when
  // each 16-bit and 32-bit field is read either way round.
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const Bytes original = testing::tiffWithGps(little, 6);
    Bytes tiff = original;
    ASSERT_TRUE(removeExifGps(tiff));
    ASSERT_EQ(tiff.size(), original.size());
    // The main directory now has two entries (make, orientation) and the
    // next-directory pointer right after them.
    const std::uint32_t count = little ? tiff[8] | tiff[9] << 8 : tiff[8] << 8 | tiff[9];
    EXPECT_EQ(count, 2u);
    // The count ends at offset 10 and each entry takes 12 bytes, so two entries end at 34; the 16
    // bytes up to 50 held the removed entry and the old pointer.
    EXPECT_TRUE(std::all_of(tiff.begin() + 34, tiff.begin() + 50, [](std::uint8_t b) { return b == 0; }))
        << "the freed entry and the moved pointer leave zeros";
    // The make text stays; the GPS directory and its rationals are zeros.
    EXPECT_EQ(text(Bytes(tiff.begin() + 50, tiff.begin() + 56)), "Camera");
    // Everything after the make text, from offset 58 to the end, must be zero.
    EXPECT_TRUE(std::all_of(tiff.begin() + 58, tiff.end(), [](std::uint8_t b) { return b == 0; }));
    // The orientation entry must still be found after the entries were shifted.
    EXPECT_EQ(exifOrientation(tiff), 6);
  }
}

// Each malformed block must be refused with false rather than partly edited.
TEST(ExifLocation, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes tiff;
  };
  Bytes cutDirectory = testing::tiffWithGps(true, 1);
  // Cut to 30 bytes, the data ends inside the directory's entries.
  cutDirectory.resize(30);
  Bytes badHeader = testing::tiffWithGps(true, 1);
  // Byte 2 starts the header's version number, so the header no longer carries the value a TIFF
  // block uses.
  badHeader[2] = 43;
  Bytes farDirectory = testing::tiffWithGps(false, 1);
  // In big-endian order byte 7 is the low byte of the first directory's offset; 200 points past
  // the end of the block.
  farDirectory[7] = 200;
  for (Case& c : std::vector<Case>{{"cut directory", cutDirectory}, {"bad header", badHeader},
                                   {"directory outside", farDirectory}, {"empty", {}}}) {
    // The empty block is refused like the others.
    EXPECT_FALSE(removeExifGps(c.tiff)) << c.name;
  }
}

// Unlike a bad main directory, a GPS pointer that leads outside the data does not stop the
// removal: only the entry is deleted.
TEST(ExifLocation, PointerToADirectoryOutsideTheDataIsStillDeleted) {
  Bytes tiff = testing::tiffWithGps(false, 1);
  tiff[44] = 0x7F;  // GPS directory offset far past the end
  ASSERT_TRUE(removeExifGps(tiff));
  // In big-endian order byte 9 is the low byte of the count, which drops to 2.
  EXPECT_EQ(tiff[9], 2);
}

// Attributes in both quote styles and elements, including one with nested markup and one
// self-closing, are blanked in place.
TEST(XmpLocation, BlanksGpsElementsAndAttributesKeepingLength) {
  const std::string xml =
      R"(<rdf:Description exif:GPSLatitude="52,31.2N" tiff:Make="Cam" exif:GPSLongitude='13,24.3E'>)"
      R"(<exif:GPSAltitude>34/1</exif:GPSAltitude><exif:GPSTimeStamp/>)"
      R"(<exif:GPSDestBearing><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></exif:GPSDestBearing>)"
      R"(<dc:title>Holiday</dc:title></rdf:Description>)";
  Bytes packet = bytesOf(xml);
  blankXmpEntries(packet, XmpEntries::Location);
  const std::string result = text(packet);
  // Blanking never changes the packet's length, so the segment around it keeps its size.
  EXPECT_EQ(result.size(), xml.size());
  EXPECT_EQ(result.find("GPS"), std::string::npos) << result;
  EXPECT_EQ(result.find("52,31"), std::string::npos);
  // Attributes sharing a start tag with blanked ones stay intact.
  EXPECT_NE(result.find(R"(tiff:Make="Cam")"), std::string::npos);
  EXPECT_NE(result.find("<dc:title>Holiday</dc:title>"), std::string::npos);
}

TEST(XmpLocation, AnElementLeftOpenIsBlankedToTheEnd) {
  Bytes packet = bytesOf("<a><exif:GPSLatitude>52,31 <b>x</b>");
  blankXmpEntries(packet, XmpEntries::Location);
  // The input is 35 characters; everything from the open element to the end, 32 characters,
  // becomes spaces.
  EXPECT_EQ(text(packet), "<a>" + std::string(32, ' '));
}

TEST(XmpLocation, MotionPhotoEntriesAreTheirOwnSet) {
  const std::string xml =
      R"(<rdf:Description GCamera:MotionPhoto="1" GCamera:MicroVideoOffset="4242" exif:GPSLatitude="1">)"
      R"(<Container:Directory><rdf:Seq/></Container:Directory></rdf:Description>)";
  Bytes packet = bytesOf(xml);
  // Only the motion-photo set is blanked here, so the GPS attribute must survive.
  blankXmpEntries(packet, XmpEntries::MotionPhoto);
  const std::string result = text(packet);
  EXPECT_EQ(result.find("MotionPhoto"), std::string::npos);
  EXPECT_EQ(result.find("MicroVideo"), std::string::npos);
  EXPECT_EQ(result.find("Container:Directory"), std::string::npos);
  EXPECT_NE(result.find(R"(exif:GPSLatitude="1")"), std::string::npos);
}

// Segments for the tests: 0xE1 carries EXIF and XMP, 0xE2 the ICC profile, 0xED the Photoshop data
// and 0xFE a comment.
class JpegLocation : public ::testing::Test {
 protected:
  const Bytes plain_ = testing::plainJpeg(64, 48, 80);
  const Bytes exif_ = testing::segment(0xE1, exifPayload(testing::tiffWithGps(true, 6)));
  const Bytes xmp_ = testing::segment(
      0xE1, xmpPayload(R"(<x:xmpmeta><rdf:Description exif:GPSLatitude="52N" GCamera:MotionPhoto="1" )"
                       R"(tiff:Model="M"/></x:xmpmeta>)"));
  // The explicit length keeps the zero byte inside the identifier.
  const Bytes icc_ = testing::segment(0xE2, bytesOf(std::string_view("ICC_PROFILE\0\1\1profile", 20)));
  const Bytes photoshop_ = testing::segment(0xED, bytesOf("Photoshop 3.0 with IPTC location"));
  const Bytes comment_ = testing::segment(0xFE, bytesOf("a comment"));
};

// Light mode must keep the size and change bytes only inside the EXIF and XMP segments.
TEST_F(JpegLocation, LightModeEditsOnlyTheMetadataInPlace) {
  const Bytes jpeg = testing::withSegments(plain_, {exif_, xmp_, photoshop_});
  const std::optional<Bytes> cleaned = removeJpegLocation(jpeg, JpegMode::Light);
  ASSERT_TRUE(cleaned);
  ASSERT_EQ(cleaned->size(), jpeg.size());
  EXPECT_FALSE(contains(*cleaned, "GPS"));
  // The motion-photo entries are only dropped when appended data is removed.
  EXPECT_TRUE(contains(*cleaned, "GCamera:MotionPhoto")) << "nothing was appended, so the entry stays";
  EXPECT_TRUE(contains(*cleaned, "tiff:Model"));
  // Bytes differ only inside the EXIF and XMP segments.
  const std::size_t metadataEnd = plain_[3] == 0xE0 ? 2 + 2 + (plain_[4] << 8 | plain_[5]) : 2;
  // EXIF and XMP come first, so everything from here on, the Photoshop segment included, must be
  // identical.
  const std::size_t edited = metadataEnd + exif_.size() + xmp_.size();
  EXPECT_TRUE(std::equal(jpeg.begin() + static_cast<std::ptrdiff_t>(edited), jpeg.end(),
                         cleaned->begin() + static_cast<std::ptrdiff_t>(edited)));
  EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(metadataEnd), cleaned->begin()));
  EXPECT_EQ(jpegOrientation(*cleaned), 6);
}

// Data after the end-of-image marker is dropped, and with it the XMP entries that describe it.
TEST_F(JpegLocation, LightModeDropsAppendedDataAndTheEntriesDescribingIt) {
  const Bytes jpeg = testing::concat({testing::withSegments(plain_, {xmp_}), bytesOf("....ftypmp42 motion video")});
  const std::optional<Bytes> cleaned = removeJpegLocation(jpeg, JpegMode::Light);
  ASSERT_TRUE(cleaned);
  // The appended text is 25 bytes long, so the result ends at the 0xD9 of the end-of-image marker.
  EXPECT_EQ(cleaned->size(), jpeg.size() - 25);
  EXPECT_EQ(cleaned->back(), 0xD9);
  EXPECT_FALSE(contains(*cleaned, "MotionPhoto"));
  EXPECT_FALSE(contains(*cleaned, "GPS"));
  EXPECT_TRUE(contains(*cleaned, "tiff:Model"));
}

// Full mode keeps JFIF, an APP1 only when the orientation is not 1, the ICC APP2 and the comment,
// then the picture's own segments; XMP, Photoshop data and appended bytes are gone.
TEST_F(JpegLocation, FullModeKeepsOnlyTheSegmentsAPictureNeeds) {
  struct Case {
    const char* name;
    int orientation;
    std::vector<std::uint8_t> extraMarkers;  // after JFIF, before the picture's own segments
  };
  for (const Case& c : {Case{"turned", 6, {0xE1, 0xE2, 0xFE}}, Case{"upright", 1, {0xE2, 0xFE}}}) {
    SCOPED_TRACE(c.name);
    const Bytes exif = testing::segment(0xE1, exifPayload(testing::tiffWithGps(false, c.orientation)));
    const Bytes jpeg = testing::concat(
        {testing::withSegments(plain_, {exif, xmp_, icc_, photoshop_, comment_}), bytesOf("appended")});
    const std::optional<Bytes> rebuilt = removeJpegLocation(jpeg, JpegMode::Full);
    ASSERT_TRUE(rebuilt);
    const std::vector<std::uint8_t> before = testing::jpegMarkers(plain_);
    // 1 when the plain JPEG starts with an APP0 segment, so the kept segments are expected right
    // after it.
    const std::ptrdiff_t jfif = before.front() == 0xE0 ? 1 : 0;
    std::vector<std::uint8_t> expected(before.begin(), before.begin() + jfif);
    expected.insert(expected.end(), c.extraMarkers.begin(), c.extraMarkers.end());
    expected.insert(expected.end(), before.begin() + jfif, before.end());
    EXPECT_EQ(testing::jpegMarkers(*rebuilt), expected);
    EXPECT_FALSE(contains(*rebuilt, "GPS"));
    // The make text of the original EXIF must not carry over.
    EXPECT_FALSE(contains(*rebuilt, "Camera")) << "the rebuilt EXIF holds the orientation only";
    EXPECT_FALSE(contains(*rebuilt, "Photoshop"));
    EXPECT_FALSE(contains(*rebuilt, "appended"));
    EXPECT_EQ(jpegOrientation(*rebuilt), c.orientation);
    EXPECT_EQ(rebuilt->back(), 0xD9);
  }
}

// Each file must be refused as a whole rather than returned half cleaned.
TEST_F(JpegLocation, RefusesFilesItCannotWalk) {
  Bytes cutSegment = testing::withSegments(plain_, {exif_});
  // The length cuts a few bytes into the EXIF segment, after the JFIF segment when there is one.
  cutSegment.resize(plain_[3] == 0xE0 ? 30 : 12);
  // An EXIF identifier followed by a TIFF header in neither byte order.
  Bytes badExif = testing::withSegments(plain_, {testing::segment(0xE1, bytesOf(std::string_view("Exif\0\0XX*\0", 10)))});
  Bytes noMarker = plain_;
  // Byte 2 is the 0xFF that starts the first marker after SOI; without it the segment walk cannot
  // start.
  noMarker[2] = 0x00;
  for (const auto& [name, jpeg] : std::vector<std::pair<const char*, Bytes>>{
           {"cut segment", cutSegment}, {"unreadable EXIF", badExif}, {"no marker", noMarker}, {"not JPEG", bytesOf("GIF89a")}}) {
    EXPECT_FALSE(removeJpegLocation(jpeg, JpegMode::Light)) << name;
  }
}

// Without 0xD9 at the end, Light returns the same size and Full still writes the end-of-image
// marker.
TEST_F(JpegLocation, AMissingEndMarkerEndsTheImageAtTheEndOfTheFile) {
  Bytes jpeg = testing::withSegments(plain_, {exif_});
  jpeg.resize(jpeg.size() - 2);
  const std::optional<Bytes> light = removeJpegLocation(jpeg, JpegMode::Light);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->size(), jpeg.size());
  const std::optional<Bytes> full = removeJpegLocation(jpeg, JpegMode::Full);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->back(), 0xD9);
}

}  // namespace
}  // namespace velna::core
