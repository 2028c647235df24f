// The chunked attachment format: the plaintext cut into chunks of a fixed
// size, each sealed on its own with AES-256-GCM under the file key, so that
// any chunk can be fetched and opened without the others. Chunk i is stored
// at i × (chunk size + 16) as its ciphertext followed by its tag; its IV is
// the file IV with the last four bytes XORed with i, and its additional data
// binds the format label, i and whether it is the last chunk, so chunks can
// be neither reordered nor cut off unnoticed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/secret_bytes.h"

namespace velna::core {

inline constexpr std::uint64_t kMinChunkSize = 1024;
inline constexpr std::uint64_t kMaxChunkSize = 16777216;
inline constexpr std::uint64_t kDefaultChunkSize = 1048576;
inline constexpr std::uint64_t kChunkTagSize = 16;
inline constexpr std::string_view kChunkLabel = "velna.media.v2";

// Where the chunks of a file lie. Meaningful for a chunk size of at least 1.
struct ChunkLayout {
  std::uint64_t size = 0;       // plaintext bytes
  std::uint64_t chunkSize = 0;  // plaintext bytes per chunk

  // At least 1: an empty file has one empty chunk.
  std::uint64_t count() const;
  std::uint64_t storedSize() const { return size + kChunkTagSize * count(); }
  std::uint64_t plainOffset(std::uint64_t index) const { return index * chunkSize; }
  std::uint64_t plainLength(std::uint64_t index) const;
  std::uint64_t sealedOffset(std::uint64_t index) const { return index * (chunkSize + kChunkTagSize); }
  std::uint64_t sealedLength(std::uint64_t index) const { return plainLength(index) + kChunkTagSize; }
};

using ChunkIv = std::array<std::uint8_t, 12>;
using ChunkAdditionalData = std::array<std::uint8_t, kChunkLabel.size() + 5>;

ChunkIv chunkIv(const ChunkIv& fileIv, std::uint32_t index);
ChunkAdditionalData chunkAdditionalData(std::uint32_t index, bool last);

// Seals chunk `index`; `plaintext` must be exactly its plain length. Raises
// CryptoError for a bad key or a plaintext of the wrong length.
Bytes sealChunk(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout, std::uint64_t index,
                ByteView plaintext);

// Opens sealed chunk `index` into `out`, which has room for its plain length.
// False, with `out` wiped, when the index is out of range, the sealed length
// is not the plain length + 16, or the tag does not verify.
bool openChunk(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout, std::uint64_t index,
               ByteView sealed, std::uint8_t* out);

// Opens the chunks that hold plain bytes [start, end] of a file from the
// sealed bytes of those chunks as they arrive, in pieces of any size, without
// keeping them: each piece is deciphered into a small buffer that stays in
// cache, and the bytes inside [start, end] are appended to `out`, so the
// answer is written once. The rest of the first and last chunks is dropped.
class ChunkStreamOpener {
 public:
  // `layout` must describe a file holding [start, end] with a chunk size
  // of at least 1.
  ChunkStreamOpener(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout, std::uint64_t start,
                    std::uint64_t end, std::string& out);
  ~ChunkStreamOpener();
  ChunkStreamOpener(const ChunkStreamOpener&) = delete;
  ChunkStreamOpener& operator=(const ChunkStreamOpener&) = delete;

  // The next sealed bytes. False once a chunk fails to open or more bytes
  // arrive than the chunks hold; nothing later is deciphered then, and what
  // was appended to `out` must not be used.
  bool take(ByteView sealed);
  // Every chunk arrived whole and opened.
  bool complete() const { return !failed_ && chunk_ > lastChunk_; }

 private:
  void decipher(ByteView ciphertext);
  bool closeChunk();

  AesGcmStreamOpener cipher_;
  const ChunkIv fileIv_;
  const ChunkLayout layout_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  std::string& out_;
  const std::uint64_t lastChunk_;
  std::uint64_t chunk_;
  std::uint64_t inChunk_ = 0;  // sealed bytes of chunk_ taken so far
  std::array<std::uint8_t, kChunkTagSize> tag_{};
  std::array<std::uint8_t, 16384> piece_{};  // the latest deciphered bytes
  bool failed_ = false;
};

// The whole stored object of `plaintext`: every chunk sealed, back to back.
// Raises CryptoError for a chunk size outside kMinChunkSize…kMaxChunkSize.
Bytes sealChunked(const SecretBytes& key, const ChunkIv& fileIv, ByteView plaintext, std::uint64_t chunkSize);

}  // namespace velna::core
