/*
 * Implements the chunked format. ChunkLayout places each chunk, chunkIv and chunkAdditionalData
 * derive the inputs for each chunk, and sealChunk, openChunk and sealChunked wrap AES-GCM with
 * them. ChunkStreamOpener is a state machine over an incoming sealed stream. For each chunk it
 * restarts the streaming cipher, deciphers the ciphertext, gathers the 16-byte tag across pieces
 * and verifies it before moving on.
 */
#include "core/media/chunked_format.h"

#include <algorithm>
#include <limits>

#include "core/primitives/aes_gcm.h"

namespace velna::core {

namespace {

// Chunk numbers go into the IV and additional data as 32 bits, so larger indices are refused
// rather than wrapped.
bool indexFits(const ChunkLayout& layout, std::uint64_t index) {
  return index < layout.count() && index <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

// Rounds up: 1025 bytes in chunks of 1024 give 2 chunks, and an empty file still counts 1.
std::uint64_t ChunkLayout::count() const { return size == 0 ? 1 : (size + chunkSize - 1) / chunkSize; }

std::uint64_t ChunkLayout::plainLength(std::uint64_t index) const {
  const std::uint64_t offset = plainOffset(index);
  // Past the end, including chunk 0 of an empty file, the length is 0. For 1025 bytes, chunk 1
  // starts at 1024 and holds min(1024, 1) = 1 byte.
  return offset >= size ? 0 : std::min(chunkSize, size - offset);
}

ChunkIv chunkIv(const ChunkIv& fileIv, std::uint32_t index) {
  ChunkIv iv = fileIv;
  // The index is XORed big-endian into bytes 8 to 11, so chunk 0 keeps the file IV.
  for (int i = 0; i < 4; ++i) iv[8 + i] ^= static_cast<std::uint8_t>(index >> (24 - 8 * i));
  return iv;
}

ChunkAdditionalData chunkAdditionalData(std::uint32_t index, bool last) {
  ChunkAdditionalData data{};
  std::copy(kChunkLabel.begin(), kChunkLabel.end(), data.begin());
  for (int i = 0; i < 4; ++i) data[kChunkLabel.size() + i] = static_cast<std::uint8_t>(index >> (24 - 8 * i));
  // The last byte marks the final chunk, so cutting off trailing chunks changes the data the new
  // last chunk must verify against.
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

// The chunks read run from the one holding start to the one holding end, and the divisions need a
// chunk size of at least 1. For a chunk size of 20000, start 15000 and end 45000, these are chunks
// 0 to 2.
ChunkStreamOpener::ChunkStreamOpener(const SecretBytes& key, const ChunkIv& fileIv, const ChunkLayout& layout,
                                     std::uint64_t start, std::uint64_t end, std::string& out)
    : cipher_(key),
      fileIv_(fileIv),
      layout_(layout),
      start_(start),
      end_(end),
      out_(out),
      lastChunk_(end / layout.chunkSize),
      chunk_(start / layout.chunkSize) {}

ChunkStreamOpener::~ChunkStreamOpener() { wipe(piece_.data(), piece_.size()); }

bool ChunkStreamOpener::take(ByteView sealed) {
  while (!failed_ && !sealed.empty()) {
    if (chunk_ > lastChunk_ || !indexFits(layout_, chunk_)) {
      failed_ = true;
      break;
    }
    const std::uint64_t plainLength = layout_.plainLength(chunk_);
    if (inChunk_ == 0) {
      const auto number = static_cast<std::uint32_t>(chunk_);
      // Each new chunk restarts the cipher with its own IV and additional data before any of its
      // bytes are fed.
      failed_ = !cipher_.begin(chunkIv(fileIv_, number), chunkAdditionalData(number, chunk_ + 1 == layout_.count()));
      if (failed_) break;
    }
    if (inChunk_ < plainLength) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plainLength - inChunk_, sealed.size()));
      decipher(sealed.first(count));
      sealed = sealed.subspan(count);
      continue;
    }
    // inChunk_ counts ciphertext and tag bytes together. Its excess over the plain length is
    // therefore how much of the tag has arrived so far, possibly across several pieces.
    const std::size_t tagTaken = static_cast<std::size_t>(inChunk_ - plainLength);
    const std::size_t count = std::min(kChunkTagSize - tagTaken, sealed.size());
    std::copy_n(sealed.begin(), count, tag_.begin() + static_cast<std::ptrdiff_t>(tagTaken));
    sealed = sealed.subspan(count);
    inChunk_ += count;
    if (tagTaken + count == kChunkTagSize) failed_ = !closeChunk();
  }
  return !failed_;
}

// Deciphers in cache-sized steps that stop at the edges of [start, end];
// steps inside the range are appended to the answer.
void ChunkStreamOpener::decipher(ByteView ciphertext) {
  std::uint64_t at = layout_.plainOffset(chunk_) + inChunk_;
  while (!failed_ && !ciphertext.empty()) {
    std::uint64_t count = std::min<std::uint64_t>(ciphertext.size(), piece_.size());
    if (at < start_) count = std::min(count, start_ - at);
    // Steps are cut at start and just past end, so each step lies wholly inside or outside the
    // range. Bytes after end still pass through the cipher, because the tag is checked over the
    // whole chunk.
    if (at >= start_ && at <= end_) count = std::min(count, end_ - at + 1);
    const auto step = static_cast<std::size_t>(count);
    failed_ = !cipher_.update(ciphertext.first(step), piece_.data());
    if (!failed_ && at >= start_ && at <= end_) out_.append(reinterpret_cast<const char*>(piece_.data()), step);
    ciphertext = ciphertext.subspan(step);
    at += count;
    inChunk_ += count;
  }
}

bool ChunkStreamOpener::closeChunk() {
  ++chunk_;
  inChunk_ = 0;
  return cipher_.finish(ByteView(tag_.data(), tag_.size()));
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
