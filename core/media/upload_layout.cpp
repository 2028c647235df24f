/*
 * Picks the upload path for a new attachment, lays out the multipart parts of its stored object,
 * and reads the sealing format from a received descriptor's version and chunk size. Part sizes
 * count sealed bytes: chunkedParts packs whole sealed chunks, each with its tag, into every part,
 * while wholeFileParts cuts the plaintext plus its one tag.
 */
#include "core/media/upload_layout.h"

namespace velna::core {

UploadPath choosePath(std::string_view kind, std::uint64_t size) {
  // Video is checked first, so even an empty video takes the chunked path.
  if (kind == "video" || size >= kChunkedThreshold) return UploadPath::ChunkedMultipart;
  if (size >= kWholeMultipartThreshold) return UploadPath::WholeMultipart;
  return UploadPath::Single;
}

std::uint64_t PartLayout::count() const {
  if (storedSize == 0 || partSize == 0) return 1;
  // Rounded up: 6 MiB + 16 sealed bytes over 5 MiB parts gives 2 parts.
  return (storedSize + partSize - 1) / partSize;
}

std::uint64_t PartLayout::length(std::uint64_t part) const {
  if (part < 1 || part > count() || offset(part) >= storedSize) return 0;
  const std::uint64_t rest = storedSize - offset(part);
  return rest < partSize ? rest : partSize;
}

PartLayout chunkedParts(const ChunkLayout& chunks, std::uint64_t chunksPerPart) {
  return {.storedSize = chunks.storedSize(), .partSize = chunksPerPart * (chunks.chunkSize + kChunkTagSize)};
}

PartLayout wholeFileParts(std::uint64_t plainSize, std::uint64_t partSize) {
  return {.storedSize = plainSize + kChunkTagSize, .partSize = partSize};
}

DescriptorFormat formatOf(std::optional<std::int64_t> version, std::optional<std::int64_t> chunkSize) {
  const auto chunked = [](std::int64_t size) -> DescriptorFormat {
    if (size < static_cast<std::int64_t>(kMinChunkSize) || size > static_cast<std::int64_t>(kMaxChunkSize)) {
      return {.format = SealingFormat::Damaged};
    }
    return {.format = SealingFormat::Chunked, .chunkSize = static_cast<std::uint64_t>(size)};
  };
  if (!version || *version == 1) return {.format = SealingFormat::WholeFile};
  if (*version == 2) return chunked(chunkSize.value_or(static_cast<std::int64_t>(kDefaultChunkSize)));
  if (*version == 3) return chunkSize ? chunked(*chunkSize) : DescriptorFormat{.format = SealingFormat::WholeFile};
  return {};
}

}  // namespace velna::core
