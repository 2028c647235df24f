/*
 * Seals one attachment. FileSeal holds the key and IV, sealWholeFile and wholeFileDigest handle
 * the small format, and ChunkedPartSealer seals a chunked file one multipart part at a time. The
 * sealer validates its layout once when it is built. It seals each part's chunks through
 * sealChunk, keeps the SHA-256 of every sealed chunk in chunk order, and marks the part done.
 * digest() may only follow once every part is marked.
 */
#include "core/media/attachment_sealing.h"

#include <algorithm>
#include <utility>

#include "core/media/media_texts.h"
#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/primitives/random.h"

namespace velna::core {

FileTooLarge::FileTooLarge() : std::runtime_error(std::string(media_texts::kTooLarge)) {}

FileSeal FileSeal::fresh() {
  FileSeal seal;
  seal.key = randomSecret(kAesGcmKeySize);
  const Bytes iv = randomBytes(kAesGcmIvSize);
  // ChunkIv is a fixed-size array, so the random bytes are copied into it.
  std::copy(iv.begin(), iv.end(), seal.iv.begin());
  return seal;
}

FileSeal FileSeal::restore(ByteView key, ByteView iv) {
  if (key.size() != kAesGcmKeySize || iv.size() != kAesGcmIvSize) {
    throw std::invalid_argument(std::string(media_texts::kBadSavedKey));
  }
  FileSeal seal;
  seal.key = SecretBytes::copyOf(key);
  std::copy(iv.begin(), iv.end(), seal.iv.begin());
  return seal;
}

Bytes sealWholeFile(const FileSeal& seal, ByteView plaintext) {
  if (plaintext.size() > kWholeFilePlainLimit) throw FileTooLarge();
  return aesGcmSeal(seal.key, seal.iv, plaintext, {});
}

std::string wholeFileDigest(ByteView stored) {
  const Sha256Digest digest = sha256(stored);
  return base64Encode(digest);
}

namespace {

// Checked before any layout arithmetic: a chunk size of 0 would divide by it.
const ChunkLayout& checkedLayout(const ChunkLayout& chunks, std::uint64_t chunksPerPart) {
  if (chunks.chunkSize < kMinChunkSize || chunks.chunkSize > kMaxChunkSize || chunksPerPart == 0 ||
      chunksPerPart > kMaxChunksPerPart) {
    throw std::invalid_argument("chunk size or chunks per part out of range");
  }
  if (chunks.storedSize() > kFileSizeLimit) throw FileTooLarge();
  return chunks;
}

}  // namespace

// Members initialize in declaration order, so checkedLayout validates chunks_ before parts_ is
// laid out from the same layout.
ChunkedPartSealer::ChunkedPartSealer(FileSeal seal, ChunkLayout chunks, std::uint64_t chunksPerPart)
    : seal_(std::move(seal)),
      chunks_(checkedLayout(chunks, chunksPerPart)),
      chunksPerPart_(chunksPerPart),
      parts_(chunkedParts(chunks, chunksPerPart)) {
  chunkDigests_.resize(chunks.count());
  sealed_.resize(parts_.count());
}

std::uint64_t ChunkedPartSealer::plainOffset(std::uint64_t part) const {
  return chunks_.plainOffset((part - 1) * chunksPerPart_);
}

std::uint64_t ChunkedPartSealer::plainLength(std::uint64_t part) const {
  if (part < 1 || part > parts_.count()) return 0;
  const std::uint64_t first = (part - 1) * chunksPerPart_;
  // Example: 21 chunks of 1024 bytes, the last holding 5, with 8 chunks per part. Part 3 has first
  // 16 and last min(21, 24) - 1 = 20, so its length is 20 × 1024 + 5 - 16 × 1024 = 4101.
  const std::uint64_t last = std::min(chunks_.count(), first + chunksPerPart_) - 1;
  return chunks_.plainOffset(last) + chunks_.plainLength(last) - chunks_.plainOffset(first);
}

Bytes ChunkedPartSealer::sealPart(std::uint64_t part, ByteView plaintext) {
  if (part < 1 || part > parts_.count() || plaintext.size() != plainLength(part)) {
    throw std::invalid_argument("not the plain bytes of that part");
  }
  Bytes body;
  body.reserve(parts_.length(part));
  const std::uint64_t first = (part - 1) * chunksPerPart_;
  const std::uint64_t end = std::min(chunks_.count(), first + chunksPerPart_);
  std::uint64_t at = 0;
  for (std::uint64_t index = first; index < end; ++index) {
    const std::uint64_t length = chunks_.plainLength(index);
    const Bytes sealed = sealChunk(seal_.key, seal_.iv, chunks_, index, plaintext.subspan(at, length));
    // AES-GCM under a fixed key, IV and additional data is deterministic, so sealing a part again
    // writes the same digests.
    chunkDigests_[index] = sha256(sealed);
    body.insert(body.end(), sealed.begin(), sealed.end());
    at += length;
  }
  // The part is marked only after every one of its chunks sealed; a throw from sealChunk leaves it
  // unmarked.
  sealed_[part - 1] = true;
  return body;
}

bool ChunkedPartSealer::complete() const {
  for (const bool done : sealed_) {
    if (!done) return false;
  }
  return true;
}

std::string ChunkedPartSealer::digest() const {
  if (!complete()) throw std::logic_error("a part was never sealed");
  Sha256Stream digests;
  // Chunk digests are fed in index order, whatever order the parts were sealed in.
  for (const Sha256Digest& chunk : chunkDigests_) digests.update(chunk);
  return base64Encode(digests.finish());
}

}  // namespace velna::core
