#include "core/preparation/heif_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/preparation/preparation_fixtures.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::fullBox;
using testing::isoBox;
using namespace std::string_view_literals;

Bytes be16(std::uint32_t value) { return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}; }
Bytes be32(std::uint32_t value) {
  Bytes bytes;
  testing::appendBe32(bytes, value);
  return bytes;
}

Bytes itemInfo(std::uint16_t id, std::string_view type, std::string_view contentType) {
  Bytes entry = testing::concat({be16(id), be16(0), bytesOf(type), Bytes{0}});
  if (type == "mime") entry = testing::concat({entry, bytesOf(contentType), Bytes{0}});
  return fullBox("infe", 2, entry);
}

// A file with an EXIF item (id 1) and an XMP item (id 2): the EXIF item in
// the metadata box's idat (method 1), the XMP item in two extents of mdat
// (method 0) so its GPS attribute is split between them.
struct Built {
  Bytes file;
  std::size_t exifAt = 0;
};

Built build(std::uint8_t exifMethod) {
  const Bytes exifItem = testing::concat({be32(0), testing::tiffWithGps(false, 1)});
  const Bytes xmp = bytesOf(R"(<rdf:Description exif:GPSLatitude="52N" tiff:Make="Cam"/>)");
  const Bytes ftyp = isoBox("ftyp", bytesOf("heic\0\0\0\0mif1heic"sv));
  const Bytes iinf = fullBox("iinf", 0, testing::concat({be16(2), itemInfo(1, "Exif", ""),
                                                          itemInfo(2, "mime", "application/rdf+xml")}));
  const Bytes hdlr = fullBox("hdlr", 0, testing::concat({be32(0), bytesOf("pict"), Bytes(13, 0)}));
  const Bytes idat = isoBox("idat", exifItem);
  // Sizes are known before the offsets: iloc v1 has a fixed length here.
  const auto ilocWith = [&](std::uint32_t exifOffset, std::uint32_t xmpOffset) {
    const Bytes items = testing::concat({
        be16(2),
        be16(1), be16(exifMethod), be16(0), be16(1), be32(exifOffset), be32(static_cast<std::uint32_t>(exifItem.size())),
        be16(2), be16(0), be16(0), be16(2), be32(xmpOffset), be32(20), be32(xmpOffset + 20),
        be32(static_cast<std::uint32_t>(xmp.size() - 20)),
    });
    return fullBox("iloc", 1, testing::concat({Bytes{0x44, 0x00}, items}));
  };
  const std::size_t metaSize = 12 + hdlr.size() + iinf.size() + ilocWith(0, 0).size() + idat.size();
  const std::size_t mdatAt = ftyp.size() + metaSize;
  const std::uint32_t xmpOffset = static_cast<std::uint32_t>(mdatAt + 8);
  const std::uint32_t exifInMdat = xmpOffset + static_cast<std::uint32_t>(xmp.size());
  const std::uint32_t exifOffset = exifMethod == 1 ? 0 : exifInMdat;
  const Bytes meta = fullBox("meta", 0, testing::concat({hdlr, iinf, ilocWith(exifOffset, xmpOffset), idat}));
  const Bytes mdat = isoBox("mdat", testing::concat({xmp, exifItem}));
  Built built{testing::concat({ftyp, meta, mdat}), 0};
  built.exifAt = exifMethod == 1 ? ftyp.size() + meta.size() - exifItem.size() : exifInMdat;
  return built;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(HeifLocation, CleansExifAndXmpItemsWhereverTheyLie) {
  for (const std::uint8_t method : {0, 1}) {
    SCOPED_TRACE(method == 1 ? "EXIF in idat" : "EXIF in mdat");
    const Built built = build(method);
    const std::optional<Bytes> cleaned = removeHeifLocation(built.file);
    ASSERT_TRUE(cleaned);
    ASSERT_EQ(cleaned->size(), built.file.size());
    const std::string result = text(*cleaned);
    EXPECT_EQ(result.find("GPS"), std::string::npos);
    EXPECT_NE(result.find(R"(tiff:Make="Cam")"), std::string::npos);
    // The TIFF main directory lost its GPS pointer: two entries remain.
    EXPECT_EQ((*cleaned)[built.exifAt + 4 + 9], 2);
    EXPECT_NE(text(built.file).find("GPS"), std::string::npos) << "the fixture carries GPS to begin with";
  }
}

TEST(HeifLocation, RefusesWhatItCannotClean) {
  Bytes noFileType = build(1).file;
  noFileType[4] = 'X';
  Bytes itemOutside = build(0).file;
  // The XMP item's first extent offset, pushed past the end of the file.
  const std::string asText = text(itemOutside);
  const std::size_t iloc = asText.find("iloc");
  itemOutside[iloc + 36] = 0x7F;
  Bytes badExifOffset = build(1).file;
  badExifOffset[build(1).exifAt] = 0x10;  // the TIFF header lies past the item
  Bytes cut = build(1).file;
  cut.resize(cut.size() - 3);
  for (const auto& [name, file] : std::vector<std::pair<const char*, Bytes>>{
           {"no ftyp", noFileType}, {"extent outside the file", itemOutside}, {"EXIF header outside", badExifOffset},
           {"cut box", cut}}) {
    EXPECT_FALSE(removeHeifLocation(file)) << name;
  }
}

TEST(HeifLocation, ExtentListsThatCostNoBytesAreRefused) {
  // Fields of no bytes: an extent is then the whole area it lies in. The
  // EXIF item (1) is the whole idat, which is clean; fifty other items list
  // 65,535 such extents each, which would take gigabytes to hold.
  for (const std::uint16_t extents : {1, 0xFFFF}) {
    Bytes items = testing::concat({be16(51), be16(1), be16(1), be16(0), be16(1)});
    for (std::uint16_t id = 2; id <= 51; ++id) items = testing::concat({items, be16(id), be16(0), be16(0), be16(extents)});
    const Bytes iloc = fullBox("iloc", 1, testing::concat({Bytes{0x00, 0x00}, items}));
    const Bytes iinf = fullBox("iinf", 0, testing::concat({be16(1), itemInfo(1, "Exif", "")}));
    const Bytes idat = isoBox("idat", testing::concat({be32(0), testing::tiffWithGps(true, 1)}));
    const Bytes ftyp = isoBox("ftyp", bytesOf("heic\0\0\0\0mif1heic"sv));
    const std::optional<Bytes> cleaned = removeHeifLocation(testing::concat({ftyp, fullBox("meta", 0, testing::concat({iinf, iloc, idat}))}));
    EXPECT_EQ(cleaned.has_value(), extents == 1) << extents << " extents";
  }
}

TEST(HeifLocation, AMetadataBoxOverTheLimitIsRefused) {
  const Bytes ftyp = isoBox("ftyp", bytesOf("heic\0\0\0\0mif1heic"sv));
  const Bytes padding = isoBox("free", Bytes(kMaxHeifMetadata, 0));
  EXPECT_FALSE(removeHeifLocation(testing::concat({ftyp, fullBox("meta", 0, padding)})));
  const Bytes smaller = isoBox("free", Bytes(kMaxHeifMetadata - 64, 0));
  EXPECT_TRUE(removeHeifLocation(testing::concat({ftyp, fullBox("meta", 0, smaller)})));
}

}  // namespace
}  // namespace velna::core
