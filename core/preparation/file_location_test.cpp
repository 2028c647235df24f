/*
 * Tests cleaning files sent as files. A JPEG, a TIFF and a MOV carrying GPS come back the same
 * size and format without location tags. A text file and a clean JPEG get no copy. A JPEG whose
 * EXIF header cannot be read is refused with the photo location text.
 */
#include "core/preparation/file_location.h"

#include <gtest/gtest.h>

#include "core/preparation/picture_codec.h"
#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/prepare_attachment.h"

namespace velna::core {
namespace {

using testing::Bytes;

// Pictures and videos sent as files keep their format and lose their
// location; other files go untouched.
TEST(FileLocation, FilesSentAsFilesLoseTheirLocation) {
  const testing::TempFolder folder;
  testing::savePicture(testing::photoLike(120, 80, 4, false), folder / "photo.jpg", 85);
  testing::savePicture(testing::photoLike(120, 80, 0, false), folder / "scan.tif", 85);
  for (const char* name : {"photo.jpg", "scan.tif"}) testing::addGps(folder / name);
  // Needs ffmpeg on the path; the location metadata gives the clip something to lose.
  ASSERT_EQ(testing::run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -t 0.4 "
                         "-metadata location=+52.5200+013.4050/ -c:v mpeg4 " + testing::quoted(folder / "clip.mov")), 0);
  struct Case {
    const char* name;
    const char* mime;
    const char* format;  // what the cleaned copy still is
  };
  const Case cases[] = {
      {"photo.jpg", "image/jpeg", "jpegload"},
      {"scan.tif", "", "tiffload"},
      {"clip.mov", "video/quicktime", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(testing::locationTags(testing::exifTags(folder / c.name)).empty()) << "the fixture carries a location";
    const PreparedAttachment prepared =
        prepareAttachment(folder / c.name, folder / "work", {.name = c.name, .mime = c.mime, .asFile = true});
    EXPECT_EQ(prepared.kind, MediaKind::File);
    EXPECT_FALSE(prepared.meta.width) << "a file carries no picture facts";
    ASSERT_TRUE(prepared.output);
    // An equal size shows the location was blanked in place rather than the picture re-encoded.
    EXPECT_EQ(std::filesystem::file_size(*prepared.output), std::filesystem::file_size(folder / c.name))
        << "edited in place, not re-encoded";
    EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
    if (c.format != nullptr) {
      EXPECT_EQ(vips::VImage::new_from_file(prepared.output->c_str()).get_string("vips-loader"), std::string(c.format));
    }
  }
}

TEST(FileLocation, OtherFilesAndCleanPicturesAreNotCopied) {
  const testing::TempFolder folder;
  testing::writeBytes(folder / "notes.txt", testing::bytesOf("lat 52.52"));
  testing::writeBytes(folder / "clean.jpg", testing::plainJpeg(32, 24, 80));
  for (const char* name : {"notes.txt", "clean.jpg"}) {
    // The text file matches no branch, and the clean JPEG comes back identical, so neither gets a
    // copy.
    EXPECT_FALSE(cleanFileLocation(folder / name, folder / "work", name, "")) << name;
  }
}

TEST(FileLocation, APictureWhoseMetadataCannotBeCleanedIsRefused) {
  const testing::TempFolder folder;
  // An Exif APP1 segment whose byte-order mark is neither II nor MM, so the TIFF header cannot be
  // read and cleaning fails.
  const Bytes badExif = testing::segment(0xE1, testing::bytesOf(std::string_view("Exif\0\0XX\0\0\0\0\0\0", 14)));
  testing::writeBytes(folder / "odd.jpg", testing::withSegments(testing::plainJpeg(32, 24, 80), {badExif}));
  try {
    prepareAttachment(folder / "odd.jpg", folder / "work", {.name = "odd.jpg", .mime = "image/jpeg", .asFile = true});
    FAIL() << "sent";
  } catch (const PreparationFailed& failure) {
    EXPECT_STREQ(failure.what(), "This photo could not be sent without where it was taken. Try another copy of it.");
  }
}

}  // namespace
}  // namespace velna::core
