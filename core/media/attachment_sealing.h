// Sealing an attachment before any byte of it leaves the device: a fresh
// file key and IV, the whole-file format for small files, and the chunked
// format part by part for large ones, with the digests that go into the
// media descriptor.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/media/chunked_format.h"
#include "core/media/upload_layout.h"
#include "core/primitives/secret_bytes.h"
#include "core/primitives/sha256.h"

namespace velna::core {

// A file too large for the service; its text is media_texts::kTooLarge.
struct FileTooLarge : std::runtime_error {
  FileTooLarge();
};

// The key and IV one attachment is sealed with.
struct FileSeal {
  SecretBytes key;  // 32 bytes
  ChunkIv iv{};

  // Fresh from the secure random source.
  static FileSeal fresh();
  // Taken back from a saved upload; raises std::invalid_argument with
  // media_texts::kBadSavedKey unless the key has 32 bytes and the IV 12.
  static FileSeal restore(ByteView key, ByteView iv);
};

// The whole-file format: the plaintext sealed at once, no additional data.
// Raises FileTooLarge above kWholeFilePlainLimit.
Bytes sealWholeFile(const FileSeal& seal, ByteView plaintext);

// Base64 of the SHA-256 of a whole-file stored object: its `sha256`.
std::string wholeFileDigest(ByteView stored);

// The chunked format, a multipart part at a time: each part's body is sealed
// only when it is about to be sent (or to learn its digests when it is
// already stored), so no more than one part is held per caller.
class ChunkedPartSealer {
 public:
  // Raises FileTooLarge when the stored object would pass kFileSizeLimit.
  ChunkedPartSealer(FileSeal seal, ChunkLayout chunks, std::uint64_t chunksPerPart = kChunksPerPart);

  const FileSeal& seal() const { return seal_; }
  const ChunkLayout& chunks() const { return chunks_; }
  const PartLayout& parts() const { return parts_; }

  // The plain bytes part `part` (from 1) seals: [first, first + length).
  std::uint64_t plainOffset(std::uint64_t part) const;
  std::uint64_t plainLength(std::uint64_t part) const;

  // Seals part `part` from exactly its plain bytes, remembering the digest
  // of each sealed chunk. Raises std::invalid_argument for a part out of
  // range or plaintext of another length.
  Bytes sealPart(std::uint64_t part, ByteView plaintext);

  // Every part was sealed at least once.
  bool complete() const;
  // Base64 of the SHA-256 over the sealed chunks' digests in chunk order:
  // the descriptor's `sha256`. Raises std::logic_error before complete().
  std::string digest() const;

 private:
  FileSeal seal_;
  ChunkLayout chunks_;
  std::uint64_t chunksPerPart_;
  PartLayout parts_;
  std::vector<Sha256Digest> chunkDigests_;
  std::vector<bool> sealed_;
};

}  // namespace velna::core
