/*
 * End-to-end tests of video preparation on clips made with the ffmpeg program and altered with
 * exiftool. The results are checked by reading metadata back through libavformat. The tests cover
 * in-place location removal for MP4 and MOV, a rotated video's displayed size, refusal of
 * sound-only files, and output when the movie box is too large or the container is not MP4 or MOV.
 * A file that no demuxer reads is covered too.
 */
#include "core/preparation/video_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/content/validator.h"
#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/video_location.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::TempFolder;

// Makes a one-second 64×48 clip with the ffmpeg program.
void makeClip(const std::filesystem::path& path, const std::string& options) {
  // Two lavfi inputs give a 64×48 test pattern at 10 frames per second and a sine tone, cut to 1
  // second. options comes before the output path.
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440 "
                              "-t 1 " + options + " " + testing::quoted(path);
  // In a void helper, ASSERT returns only from the helper; the caller keeps running without the
  // file.
  ASSERT_EQ(testing::run(command), 0) << command;
}

// Every metadata key of the container and its streams, as the demuxer reads them.
std::vector<std::string> metadataKeys(const std::filesystem::path& path) {
  AVFormatContext* context = nullptr;
  std::vector<std::string> keys;
  // A file that cannot be opened yields one placeholder key.
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return {"<unreadable>"};
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // steps through them in order.
  const auto collect = [&keys](const AVDictionary* dictionary) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) keys.emplace_back(entry->key);
  };
  collect(context->metadata);
  for (unsigned i = 0; i < context->nb_streams; ++i) collect(context->streams[i]->metadata);
  avformat_close_input(&context);
  return keys;
}

// Case-insensitive search for location or xyz in any key. It also catches xyz keys that the
// scrubber's matcher does not look for.
bool namesLocation(const std::vector<std::string>& keys) {
  return std::any_of(keys.begin(), keys.end(), [](const std::string& key) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("location") != std::string::npos || lower.find("xyz") != std::string::npos;
  });
}

class VideoPreparation : public ::testing::Test {
 protected:
  // Work folder for prepareAttachment, inside the fixture's temporary folder.
  std::filesystem::path work() const { return folder_ / "work"; }
  TempFolder folder_;
};

TEST_F(VideoPreparation, MovieBoxLocationIsRemovedInPlaceAndThePosterDrawn) {
  struct Case {
    const char* name;
    const char* options;
  };
  // The same location in three layouts: MP4, MOV, and MOV with metadata written as keys through
  // use_metadata_tags.
  const Case cases[] = {
      {"loci.mp4", "-metadata location=+52.5200+013.4050/ -c:v mpeg4"},
      {"xyz.mov", "-metadata location=+52.5200+013.4050/ -c:v mpeg4"},
      {"keys.mov", "-metadata com.apple.quicktime.location.ISO6709=+52.5200+013.4050/ -metadata title=Trip "
                   "-movflags use_metadata_tags -c:v mpeg4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path input = folder_ / c.name;
    makeClip(input, c.options);
    // Without a location in the input, the later checks would pass without proving anything.
    ASSERT_FALSE(testing::locationTags(testing::exifTags(input)).empty()) << "the fixture carries a location";
    const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = c.name, .mime = "video/mp4"});
    EXPECT_EQ(prepared.kind, MediaKind::Video);
    ASSERT_TRUE(prepared.output);
    // The same size shows the copy was patched in place.
    EXPECT_EQ(std::filesystem::file_size(*prepared.output), std::filesystem::file_size(input));
    EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
    EXPECT_FALSE(namesLocation(metadataKeys(*prepared.output)));
    EXPECT_EQ(prepared.meta.width, 64);
    EXPECT_EQ(prepared.meta.height, 48);
    // An exact 1.0 depends on the duration being rounded to tenths.
    EXPECT_EQ(prepared.meta.duration, 1.0);
    EXPECT_EQ(prepared.meta.mime, "video/mp4");
    EXPECT_EQ(prepared.meta.name, c.name);
    ASSERT_TRUE(prepared.meta.thumbnail);
    EXPECT_TRUE(validateInlineImage(*prepared.meta.thumbnail));
    ASSERT_TRUE(prepared.meta.placeholder);
    EXPECT_TRUE(prepared.meta.placeholder->starts_with("data:image/jpeg;base64,"));
  }
}

TEST_F(VideoPreparation, ARotatedVideoReportsItsDisplayedSize) {
  const std::filesystem::path input = folder_ / "turned.mp4";
  makeClip(input, "-c:v mpeg4");
  // Marks the clip as turned 90 degrees, while the frames stay 64×48.
  ASSERT_EQ(testing::run("exiftool -q -overwrite_original -Rotation=90 " + testing::quoted(input)), 0);
  const VideoFacts facts = readVideoFacts(input, Deadline(std::chrono::seconds(8)));
  // Width and height swap for the quarter turn, and the poster is turned with them.
  EXPECT_EQ(facts.width, 48);
  EXPECT_EQ(facts.height, 64);
  ASSERT_TRUE(facts.poster);
  EXPECT_EQ(facts.poster->width(), 48);
  EXPECT_EQ(facts.poster->height(), 64);
}

TEST_F(VideoPreparation, SoundWithoutPictureIsRefused) {
  const std::filesystem::path input = folder_ / "sound.m4a";
  // Audio only, with no video stream to show.
  ASSERT_EQ(testing::run("ffmpeg -v error -y -f lavfi -i sine=frequency=440 -t 1 " + testing::quoted(input)), 0);
  try {
    prepareAttachment(input, work(), {.name = "sound.mp4", .mime = "video/mp4"});
    FAIL() << "prepared";
  } catch (const PreparationFailed& failure) {
    EXPECT_STREQ(failure.what(), "This video has no picture this device can show.");
  }
}

TEST_F(VideoPreparation, AMovieBoxTooLargeToEditIsRewrappedWithoutMetadata) {
  const std::filesystem::path input = folder_ / "large.mov";
  makeClip(input, "-metadata location=+52.5200+013.4050/ -c:v mpeg4");
  // The movie box is the file's last box: grow it with padding inside.
  Bytes bytes = testing::readBytes(input);
  // The last occurrence of moov minus its 4-byte size field. moov must be the file's final box for
  // this to hold.
  const std::size_t moov = std::string(bytes.begin(), bytes.end()).rfind("moov") - 4;
  const std::uint32_t padding = kMaxMovieBox;
  // The movie box's current length plus the padding.
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - moov) + padding;
  // Written most significant byte first.
  for (int i = 0; i < 4; ++i) bytes[moov + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  // The appended free box lies inside the enlarged movie box, which now exceeds kMaxMovieBox by
  // its original length.
  const Bytes free = testing::isoBox("free", Bytes(padding - 8, 0));
  bytes.insert(bytes.end(), free.begin(), free.end());
  testing::writeBytes(input, bytes);
  ASSERT_TRUE(namesLocation(metadataKeys(input))) << "the fixture carries a location";
  // removeVideoLocation alone fails on this file, yet prepareAttachment must still produce a
  // location-free output.
  ASSERT_EQ(removeVideoLocation(input, folder_ / "unused.mov"), VideoLocation::Failed);

  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "large.mov", .mime = "video/quicktime"});
  ASSERT_TRUE(prepared.output);
  EXPECT_FALSE(namesLocation(metadataKeys(*prepared.output)));
  EXPECT_EQ(testing::locationTags(testing::exifTags(*prepared.output)), std::vector<std::string>{});
  // Under 1 MiB shows that the padding was not carried over.
  EXPECT_LT(std::filesystem::file_size(*prepared.output), 1u << 20);
  EXPECT_EQ(prepared.meta.width, 64);
  EXPECT_TRUE(prepared.meta.thumbnail);
}

TEST_F(VideoPreparation, OtherContainersAreRewrappedWithoutMetadata) {
  const std::filesystem::path input = folder_ / "clip.webm";
  // Location on both the container and the video stream.
  makeClip(input, "-metadata location=+52.5200+013.4050/ -metadata:s:v:0 location=+52.52+013.40/ -c:v libvpx -c:a libvorbis");
  ASSERT_TRUE(namesLocation(metadataKeys(input))) << "the fixture carries a location";
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "", .mime = "video/webm"});
  ASSERT_TRUE(prepared.output);
  // The output keeps the webm extension.
  EXPECT_EQ(prepared.output->extension(), ".webm");
  EXPECT_FALSE(namesLocation(metadataKeys(*prepared.output)));
  EXPECT_EQ(prepared.meta.width, 64);
  EXPECT_EQ(prepared.meta.height, 48);
  // An empty name leaves meta.name unset.
  EXPECT_FALSE(prepared.meta.name);
}

TEST_F(VideoPreparation, AnUnknownExtensionKeepsTheInputsContainer) {
  const std::filesystem::path input = folder_ / "clip.video";
  // -f matroska sets the container, because the .video extension names none.
  makeClip(input, "-f matroska -metadata location=+52.5200+013.4050/ -c:v mpeg4");
  const PreparedAttachment prepared = prepareAttachment(input, work(), {.name = "clip.video", .mime = "video/x-matroska"});
  ASSERT_TRUE(prepared.output);
  EXPECT_FALSE(namesLocation(metadataKeys(*prepared.output)));
  EXPECT_EQ(prepared.meta.width, 64);
}

TEST_F(VideoPreparation, AFileNoDemuxerReadsGoesAsPickedWithoutFacts) {
  testing::writeBytes(folder_ / "odd.mp4", testing::bytesOf("this is not a video"));
  const PreparedAttachment prepared = prepareAttachment(folder_ / "odd.mp4", work(), {.name = "odd.mp4", .mime = ""});
  EXPECT_EQ(prepared.kind, MediaKind::Video);
  // No output: the file goes as picked.
  EXPECT_FALSE(prepared.output);
  EXPECT_EQ(prepared.meta.mime, "video/mp4");
  // Nothing reads it, so width and thumbnail stay unset while mime falls back to video/mp4.
  EXPECT_FALSE(prepared.meta.width);
  EXPECT_FALSE(prepared.meta.thumbnail);
}

}  // namespace
}  // namespace velna::core
