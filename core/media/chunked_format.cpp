#include "core/media/chunked_format.h"

#include <algorithm>
#include <limits>

#include "core/primitives/aes_gcm.h"

namespace velna::core {

namespace {

bool indexFits(const ChunkLayout& layout, std::uint64_t index) {
  return index < layout.count() && index <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

std::uint64_t ChunkLayout::count() const { return size == 0 ? 1 : (size + chunkSize - 1) / chunkSize; }

std::uint64_t ChunkLayout::plainLength(std::uint64_t index) const {
  const std::uint64_t offset = plainOffset(index);
  return offset >= size ? 0 : std::min(chunkSize, size - offset);
}

ChunkIv chunkIv(const ChunkIv& fileIv, std::uint32_t index) {
  ChunkIv iv = fileIv;
  for (int i = 0; i < 4; ++i) iv[8 + i] ^= static_cast<std::uint8_t>(index >> (24 - 8 * i));
  return iv;
}

ChunkAdditionalData chunkAdditionalData(std::uint32_t index, bool last) {
  ChunkAdditionalData data{};
  std::copy(kChunkLabel.begin(), kChunkLabel.end(), data.begin());
  for (int i = 0; i < 4; ++i) data[kChunkLabel.size() + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
  data.back() = last ? 1 : 0;
  return data;
}

Bytes sealChunk(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout, std::uint64_t index,
                ByteView plaintext) {
  if (!indexFits(layout, index) || plaintext.size() != layout.plainLength(index)) {
    throw CryptoError("A chunk must hold exactly its share of the file.");
  }
  const auto number = static_cast<std::uint32_t>(index);
  const auto iv = chunkIv(fileIv, number);
  const auto additionalData = chunkAdditionalData(number, index + 1 == layout.count());
  return aesGcmSeal(key, iv, plaintext, additionalData);
}

bool openChunk(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout, std::uint64_t index,
               ByteView sealed, std::uint8_t* out) {
  if (!indexFits(layout, index) || sealed.size() != layout.sealedLength(index)) return false;
  const auto number = static_cast<std::uint32_t>(index);
  const auto iv = chunkIv(fileIv, number);
  const auto additionalData = chunkAdditionalData(number, index + 1 == layout.count());
  return aesGcmOpenInto(key, iv, sealed, additionalData, out);
}

Bytes sealChunked(const SecretBytes& key, const ChunkIv& fileIv, ByteView plaintext, std::uint64_t chunkSize) {
  if (chunkSize < kMinChunkSize || chunkSize > kMaxChunkSize) {
    throw CryptoError("A chunk size must be from 1,024 to 16,777,216 bytes.");
  }
  const ChunkLayout layout{plaintext.size(), chunkSize};
  Bytes stored;
  stored.reserve(layout.storedSize());
  for (std::uint64_t i = 0; i < layout.count(); ++i) {
    const Bytes sealed = sealChunk(key, fileIv, layout, i, plaintext.subspan(layout.plainOffset(i), layout.plainLength(i)));
    stored.insert(stored.end(), sealed.begin(), sealed.end());
  }
  return stored;
}

}  // namespace velna::core
