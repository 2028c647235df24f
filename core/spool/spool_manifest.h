// The sealed spool's file format: the manifest entry that describes a sealed
// file, and the sealing of its chunks. Chunk k of file I is AES-256-GCM with
// the IV nonce ‖ k (32-bit big-endian) and the additional data
// "velna.spool\n" + I + "\n" + k + "\n" + ("1" for the last chunk, else "0").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

inline constexpr std::uint64_t kSpoolChunkSize = 1048576;
inline constexpr std::uint64_t kSpoolChunksPerPiece = 8;
inline constexpr std::size_t kSpoolNonceSize = 8;

struct SpoolManifest {
  std::uint64_t size = 0;   // plaintext bytes
  Bytes nonce;              // 8 bytes
  std::uint64_t chunk = kSpoolChunkSize;
  std::uint64_t perPiece = kSpoolChunksPerPiece;
  std::uint64_t pieces = 0;

  // max(1, ⌈size ÷ chunk⌉): an empty file is one empty chunk.
  std::uint64_t chunkCount() const;
  // Plaintext length of chunk k.
  std::uint64_t chunkLength(std::uint64_t k) const;
  // Where sealed chunk k starts in its piece.
  std::uint64_t offsetInPiece(std::uint64_t k) const;
};

// A manifest for a new sealed file of `size` bytes.
SpoolManifest newSpoolManifest(std::uint64_t size, Bytes nonce);

std::string encodeSpoolManifest(const SpoolManifest& manifest);

// Nothing unless `text` is a valid manifest: `v` 1; `size`, `chunk`,
// `per_piece` and `pieces` whole numbers within the file size limit (chunk
// and per_piece above 0); `nonce` Base64 of 8 bytes.
std::optional<SpoolManifest> parseSpoolManifest(std::string_view text);

// The HKDF-SHA-256 key ("velna.local.spool.v1", empty salt) from the
// account's 32-byte pickle key.
SecretBytes deriveSpoolKey(ByteView pickleKey);

Bytes sealSpoolChunk(const SecretBytes& key, const SpoolManifest& manifest, std::string_view id, std::uint64_t k,
                     ByteView plaintext);
// Nothing when the chunk does not open (another key, id or index, a change).
std::optional<SecretBytes> openSpoolChunk(const SecretBytes& key, const SpoolManifest& manifest, std::string_view id,
                                          std::uint64_t k, ByteView sealed);

}  // namespace velna::core
