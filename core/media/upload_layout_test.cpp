/*
 * Checks the upload layout with table-driven cases: the path chosen at each size threshold and for
 * video, the offset and length of every part of a stored object, and the format read from
 * descriptor versions and chunk sizes. Each failure message carries the case's inputs, so a
 * failing row can be found.
 */
#include "core/media/upload_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::core {
namespace {

constexpr std::uint64_t kMiB = 1048576;

TEST(UploadLayout, PathBySizeAndKind) {
  struct Case {
    const char* kind;
    std::uint64_t size;
    UploadPath path;
  } cases[] = {
      {"photo", 4 * kMiB, UploadPath::Single},
      {"voice", 0, UploadPath::Single},
      {"file", kWholeMultipartThreshold - 1, UploadPath::Single},
      {"file", kWholeMultipartThreshold, UploadPath::WholeMultipart},
      {"file", 6 * kMiB, UploadPath::WholeMultipart},
      {"photo", kChunkedThreshold - 1, UploadPath::WholeMultipart},
      {"file", kChunkedThreshold, UploadPath::ChunkedMultipart},
      {"video", 1 * kMiB, UploadPath::ChunkedMultipart},
      {"video", 0, UploadPath::ChunkedMultipart},
  };
  for (const Case& c : cases) EXPECT_EQ(choosePath(c.kind, c.size), c.path) << c.kind << " " << c.size;
}

TEST(UploadLayout, PartsOfTheStoredObject) {
  struct Case {
    const char* what;
    PartLayout parts;
    std::uint64_t storedSize;
    // For the 20 MiB chunked file there are 20 sealed chunks of 1048592 bytes; 8 to a part gives
    // 8388736, 8388736 and the 4 left over, 4194368.
    std::vector<std::uint64_t> lengths;
  } cases[] = {
      {"a 6 MiB file, whole", wholeFileParts(6 * kMiB), 6 * kMiB + 16, {5242880, 1048592}},
      {"a 1 MiB video, chunked", chunkedParts({kMiB, kDefaultChunkSize}), kMiB + 16, {kMiB + 16}},
      {"an empty file, chunked", chunkedParts({0, kDefaultChunkSize}), 16, {16}},
      {"a 20 MiB file, chunked", chunkedParts({20 * kMiB, kDefaultChunkSize}), 20971840, {8388736, 8388736, 4194368}},
      {"exactly one part, chunked", chunkedParts({8 * kMiB, kDefaultChunkSize}), 8388736, {8388736}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.parts.storedSize, c.storedSize) << c.what;
    ASSERT_EQ(c.parts.count(), c.lengths.size()) << c.what;
    // This sums the lengths so far, so each part must start where the previous one ended and
    // together they must cover the stored size exactly.
    std::uint64_t offset = 0;
    for (std::uint64_t part = 1; part <= c.parts.count(); ++part) {
      EXPECT_EQ(c.parts.offset(part), offset) << c.what << " part " << part;
      EXPECT_EQ(c.parts.length(part), c.lengths[part - 1]) << c.what << " part " << part;
      offset += c.parts.length(part);
    }
    EXPECT_EQ(offset, c.storedSize) << c.what;
    // Part 0 and the part after the last are out of range and must read as empty.
    EXPECT_EQ(c.parts.length(0), 0U) << c.what;
    EXPECT_EQ(c.parts.length(c.parts.count() + 1), 0U) << c.what;
  }
}

TEST(UploadLayout, FormatOfAReceivedDescriptor) {
  struct Case {
    std::optional<std::int64_t> version, chunkSize;
    SealingFormat format;
    // Expected chunkSize, which is 0 for every result that is not chunked.
    std::uint64_t size;
  } cases[] = {
      {std::nullopt, std::nullopt, SealingFormat::WholeFile, 0},
      {1, 4096, SealingFormat::WholeFile, 0},
      {2, std::nullopt, SealingFormat::Chunked, kDefaultChunkSize},
      {2, 4096, SealingFormat::Chunked, 4096},
      {3, 4096, SealingFormat::Chunked, 4096},
      {3, std::nullopt, SealingFormat::WholeFile, 0},
      {4, 4096, SealingFormat::Unreadable, 0},
      {0, std::nullopt, SealingFormat::Unreadable, 0},
      {2, 1023, SealingFormat::Damaged, 0},
      {3, 16777217, SealingFormat::Damaged, 0},
  };
  for (const Case& c : cases) {
    const DescriptorFormat format = formatOf(c.version, c.chunkSize);
    // value_or(-1) prints an absent version or chunk size as -1 in the failure message.
    EXPECT_EQ(format.format, c.format) << c.version.value_or(-1) << " " << c.chunkSize.value_or(-1);
    EXPECT_EQ(format.chunkSize, c.size) << c.version.value_or(-1) << " " << c.chunkSize.value_or(-1);
  }
}

}  // namespace
}  // namespace velna::core
