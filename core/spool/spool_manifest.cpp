/*
 * Encodes and validates the JSON manifest of a sealed file and does the arithmetic that places
 * each chunk in its piece. It derives the spool key from the pickle key with HKDF. It seals and
 * opens single chunks with AES-GCM, using an IV built from the manifest nonce and the chunk index.
 * The additional data names the id, the index and whether the chunk is last, so a chunk opens only
 * at its own place in its own file.
 */
#include "core/spool/spool_manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/primitives/hkdf.h"

namespace velna::core {

namespace {

// Files are at most 2 GiB; bounding every field there keeps the offsets
// computed from a planted manifest far from overflowing.
constexpr std::uint64_t kFieldLimit = 2147483648;

// Accepts a non-negative integer or a float with a whole value, at most kFieldLimit. A negative
// integer is not number_unsigned and is rejected, as is any non-number.
std::optional<std::uint64_t> wholeField(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  std::uint64_t value = 0;
  if (it->is_number_unsigned()) {
    value = it->get<std::uint64_t>();
  } else if (it->is_number_float()) {
    // JSON written elsewhere may spell a whole number as 8.0.
    const double number = it->get<double>();
    // The range test comes before the cast, so the cast never sees NaN or an out-of-range value.
    // NaN fails both comparisons. 5.5 fails the round-trip equality.
    if (!(number >= 0 && number <= static_cast<double>(kFieldLimit)) || number != static_cast<double>(
                                                                           static_cast<std::uint64_t>(number))) {
      return std::nullopt;
    }
    value = static_cast<std::uint64_t>(number);
  } else {
    return std::nullopt;
  }
  // Also catches unsigned integers above the limit, such as 9007199254740993.
  if (value > kFieldLimit) return std::nullopt;
  return value;
}

// 8 nonce bytes plus the low 32 bits of k, big-endian, make the 12-byte IV; k = 9 appends 00 00 00
// 09. Fields are capped at 2 GiB, so k always fits in 32 bits.
Bytes ivFor(const SpoolManifest& manifest, std::uint64_t k) {
  Bytes iv = manifest.nonce;
  for (int shift = 24; shift >= 0; shift -= 8) iv.push_back(static_cast<std::uint8_t>((k >> shift) & 0xff));
  return iv;
}

// For a 9-chunk file, only k = 8 gets "1". Dropping the tail changes which chunk must carry the
// flag.
std::string additionalData(const SpoolManifest& manifest, std::string_view id, std::uint64_t k) {
  const bool last = k + 1 == manifest.chunkCount();
  return "velna.spool\n" + std::string(id) + "\n" + std::to_string(k) + "\n" + (last ? "1" : "0");
}

}  // namespace

// Size 0 gives (0 + chunk − 1) ÷ chunk = 0, raised to 1. The field cap keeps size + chunk − 1 from
// overflowing.
std::uint64_t SpoolManifest::chunkCount() const { return std::max<std::uint64_t>(1, (size + chunk - 1) / chunk); }

// For size 1048581, chunk 1 starts at 1048576 and holds 5 bytes. Any later index gives 0.
std::uint64_t SpoolManifest::chunkLength(std::uint64_t k) const {
  const std::uint64_t start = k * chunk;
  return start >= size ? 0 : std::min(chunk, size - start);
}

// Sealed chunks sit back to back, each chunk + 16 tag bytes long.
std::uint64_t SpoolManifest::offsetInPiece(std::uint64_t k) const { return (k % perPiece) * (chunk + kAesGcmTagSize); }

SpoolManifest newSpoolManifest(std::uint64_t size, Bytes nonce) {
  SpoolManifest manifest{size, std::move(nonce), kSpoolChunkSize, kSpoolChunksPerPiece, 0};
  manifest.pieces = (manifest.chunkCount() + manifest.perPiece - 1) / manifest.perPiece;
  return manifest;
}

std::string encodeSpoolManifest(const SpoolManifest& manifest) {
  const nlohmann::json object{{"v", 1},
                              {"size", manifest.size},
                              {"nonce", base64Encode(manifest.nonce)},
                              {"chunk", manifest.chunk},
                              {"per_piece", manifest.perPiece},
                              {"pieces", manifest.pieces}};
  return object.dump();
}

std::optional<SpoolManifest> parseSpoolManifest(std::string_view text) {
  // Parsing with exceptions off yields a discarded value on bad JSON, which is not an object.
  const auto object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto version = wholeField(object, "v");
  const auto size = wholeField(object, "size");
  const auto chunk = wholeField(object, "chunk");
  const auto perPiece = wholeField(object, "per_piece");
  const auto pieces = wholeField(object, "pieces");
  const auto nonce = object.find("nonce");
  // An absent `v` compares unequal to 1, so it is rejected along with any other version.
  if (version != 1u || !size || !chunk || !perPiece || !pieces || *chunk == 0 || *perPiece == 0) return std::nullopt;
  if (nonce == object.end() || !nonce->is_string()) return std::nullopt;
  auto nonceBytes = base64Decode(nonce->get_ref<const std::string&>());
  if (!nonceBytes || nonceBytes->size() != kSpoolNonceSize) return std::nullopt;
  const ByteView nonceView = nonceBytes->view();
  return SpoolManifest{*size, Bytes(nonceView.begin(), nonceView.end()), *chunk, *perPiece, *pieces};
}

SecretBytes deriveSpoolKey(ByteView pickleKey) {
  return hkdfSha256(pickleKey, {}, asBytes("velna.local.spool.v1"), kAesGcmKeySize);
}

Bytes sealSpoolChunk(const SecretBytes& key, const SpoolManifest& manifest, std::string_view id, std::uint64_t k,
                     ByteView plaintext) {
  return aesGcmSeal(key, ivFor(manifest, k), plaintext, asBytes(additionalData(manifest, id, k)));
}

std::optional<SecretBytes> openSpoolChunk(const SecretBytes& key, const SpoolManifest& manifest, std::string_view id,
                                          std::uint64_t k, ByteView sealed) {
  // An index past the manifest's chunk count is refused before decryption.
  if (k >= manifest.chunkCount()) return std::nullopt;
  return aesGcmOpen(key, ivFor(manifest, k), sealed, asBytes(additionalData(manifest, id, k)));
}

}  // namespace velna::core
