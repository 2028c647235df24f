// How an attachment travels to storage: which of the three upload paths it
// takes, how its stored object is cut into multipart parts, and how a reader
// tells the sealing format of a received descriptor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/media/chunked_format.h"

namespace velna::core {

// The largest file (and stored object) the service takes.
inline constexpr std::uint64_t kFileSizeLimit = 2147483648;
// The whole-file format adds one tag to the plaintext.
inline constexpr std::uint64_t kWholeFilePlainLimit = kFileSizeLimit - kChunkTagSize;
// From this size on (and for every video) the chunked multipart path.
inline constexpr std::uint64_t kChunkedThreshold = 16777216;
// From this size on, below the chunked threshold, the whole-file multipart path.
inline constexpr std::uint64_t kWholeMultipartThreshold = 5242880;
inline constexpr std::uint64_t kWholePartSize = 5242880;
inline constexpr std::uint64_t kChunksPerPart = 8;
// More would make one part larger than the largest file.
inline constexpr std::uint64_t kMaxChunksPerPart = 128;

enum class UploadPath { Single, WholeMultipart, ChunkedMultipart };

// The path of a new upload of `size` plaintext bytes of `kind` ("photo",
// "video", "voice" or "file"). A resumed upload keeps the path it started on.
UploadPath choosePath(std::string_view kind, std::uint64_t size);

// The parts of a stored object, numbered from 1; every part but the last
// holds `partSize` bytes. An empty object has one empty part.
struct PartLayout {
  std::uint64_t storedSize = 0;
  std::uint64_t partSize = 0;

  std::uint64_t count() const;
  std::uint64_t offset(std::uint64_t part) const { return (part - 1) * partSize; }
  std::uint64_t length(std::uint64_t part) const;
};

// The chunked path: `chunksPerPart` sealed chunks a part.
PartLayout chunkedParts(const ChunkLayout& chunks, std::uint64_t chunksPerPart = kChunksPerPart);
// The whole-file path: the sealed file cut into parts of `partSize`.
PartLayout wholeFileParts(std::uint64_t plainSize, std::uint64_t partSize = kWholePartSize);

// How a received descriptor's object is sealed.
// Unreadable: a version this program does not know. Damaged: a known
// version whose chunk size no sender could have used.
enum class SealingFormat { WholeFile, Chunked, Unreadable, Damaged };

struct DescriptorFormat {
  SealingFormat format = SealingFormat::Unreadable;
  std::uint64_t chunkSize = 0;  // chunked only
};

// From the descriptor's `version` and `chunk_size`: absent or 1 is whole
// file; 2 is chunked (1 MiB chunks when the size is absent); 3 is chunked
// with a chunk size and whole file without one; any other version cannot be
// read, and a chunk size outside 1 KiB…16 MiB is damaged.
DescriptorFormat formatOf(std::optional<std::int64_t> version, std::optional<std::int64_t> chunkSize);

}  // namespace velna::core
