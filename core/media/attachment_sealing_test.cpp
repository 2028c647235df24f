/*
 * Tests that the whole-file format opens with its own key and IV. Parts sealed in any order must
 * match the reference chunked object and its digest, and an empty file must seal to one bare tag.
 * Oversized files, bad layouts and bad saved keys must be refused.
 */
#include "core/media/attachment_sealing.h"

#include <gtest/gtest.h>

#include "core/media/media_texts.h"
#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"

namespace velna::core {
namespace {

// A deterministic plaintext whose bytes vary with position.
Bytes plainBytes(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  return bytes;
}

TEST(AttachmentSealing, WholeFileOpensWithItsKeyAndIsDigestedAsStored) {
  const FileSeal seal = FileSeal::fresh();
  for (const std::size_t size : {0U, 1U, 100000U}) {
    const Bytes plain = plainBytes(size);
    const Bytes stored = sealWholeFile(seal, plain);
    // The whole-file format adds only the 16-byte GCM tag.
    EXPECT_EQ(stored.size(), size + 16);
    const auto opened = aesGcmOpen(seal.key, seal.iv, stored, {});
    ASSERT_TRUE(opened.has_value()) << size;
    EXPECT_EQ(Bytes(opened->view().begin(), opened->view().end()), plain);
    const Sha256Digest digest = sha256(stored);
    EXPECT_EQ(wholeFileDigest(stored), base64Encode(digest));
  }
  // Two seals are never the same.
  const FileSeal other = FileSeal::fresh();
  EXPECT_NE(Bytes(seal.key.view().begin(), seal.key.view().end()), Bytes(other.key.view().begin(), other.key.view().end()));
  EXPECT_NE(seal.iv, other.iv);
}

// Parts sealed one at a time, in any order, make the same object as sealing
// the whole file at once, and the digest of the chunks' digests.
TEST(AttachmentSealing, ChunkedPartsMakeTheWholeObjectAndItsDigest) {
  const std::uint64_t chunkSize = 1024;
  const Bytes plain = plainBytes(20 * chunkSize + 5);  // 21 chunks, parts of 8, 8 and 5
  const FileSeal seal = FileSeal::fresh();
  // The reference object, sealed in one go, that the parts must match byte for byte.
  const Bytes whole = sealChunked(seal.key, seal.iv, plain, chunkSize);
  Sha256Stream expectedDigest;
  const ChunkLayout chunks{plain.size(), chunkSize};
  // The expected digest is computed from the reference object's chunks, independently of the
  // sealer.
  for (std::uint64_t index = 0; index < chunks.count(); ++index) {
    const Sha256Digest chunk =
        sha256(ByteView(whole).subspan(chunks.sealedOffset(index), chunks.sealedLength(index)));
    expectedDigest.update(chunk);
  }
  const std::string expected = base64Encode(expectedDigest.finish());

  // Restoring the seal from its bytes gives the same key and IV, which is why the parts can match
  // the reference.
  ChunkedPartSealer sealer(FileSeal::restore(seal.key.view(), seal.iv), chunks);
  ASSERT_EQ(sealer.parts().count(), 3U);
  EXPECT_THROW(sealer.digest(), std::logic_error);
  // The parts are sealed out of order, so complete() only turns true once the third of them, part
  // 2, is sealed.
  for (const std::uint64_t part : {3U, 1U, 2U}) {
    const ByteView plainPart = ByteView(plain).subspan(sealer.plainOffset(part), sealer.plainLength(part));
    const Bytes body = sealer.sealPart(part, plainPart);
    // The part's slice of the reference object, located by the part layout.
    const Bytes expectedBody(whole.begin() + static_cast<std::ptrdiff_t>(sealer.parts().offset(part)),
                             whole.begin() + static_cast<std::ptrdiff_t>(sealer.parts().offset(part) + sealer.parts().length(part)));
    EXPECT_EQ(body, expectedBody) << part;
    EXPECT_EQ(sealer.complete(), part == 2U);
  }
  EXPECT_EQ(sealer.digest(), expected);
  // Sealing a part again (a resumed upload) changes nothing.
  EXPECT_EQ(sealer.sealPart(1, ByteView(plain).subspan(0, sealer.plainLength(1))).size(), sealer.parts().length(1));
  EXPECT_EQ(sealer.digest(), expected);

  // Ten bytes are not part 2's plain length, and part 4 is past the three parts.
  EXPECT_THROW(sealer.sealPart(2, ByteView(plain).subspan(0, 10)), std::invalid_argument);
  EXPECT_THROW(sealer.sealPart(4, {}), std::invalid_argument);
}

TEST(AttachmentSealing, AnEmptyFileIsOneEmptyChunk) {
  // An empty file still has one chunk and one part, whose body is only the 16-byte tag.
  ChunkedPartSealer sealer(FileSeal::fresh(), ChunkLayout{0, kDefaultChunkSize});
  EXPECT_EQ(sealer.plainLength(1), 0U);
  EXPECT_EQ(sealer.sealPart(1, {}).size(), 16U);
  EXPECT_TRUE(sealer.complete());
}

TEST(AttachmentSealing, RefusesWhatCannotBeSealed) {
  // 2 GiB of plaintext is 2048 chunks, whose tags take the object 32 KiB over.
  try {
    ChunkedPartSealer tooLarge(FileSeal::fresh(), ChunkLayout{kFileSizeLimit, kDefaultChunkSize});
    ADD_FAILURE() << "sealed a file over the limit";
  } catch (const FileTooLarge& error) {
    EXPECT_EQ(error.what(), media_texts::kTooLarge);
  }
  // By the figures above, the 2048 tags of this file bring the stored object to exactly
  // kFileSizeLimit. That is accepted, since only sizes above the limit are refused.
  EXPECT_NO_THROW(ChunkedPartSealer(FileSeal::fresh(), ChunkLayout{kFileSizeLimit - 2048 * 16, kDefaultChunkSize}));
  // Each of these is refused before any layout arithmetic: a chunk size below kMinChunkSize, a
  // zero chunk size, zero chunks per part, and too many chunks per part.
  for (const auto& [chunks, perPart] : {std::pair{ChunkLayout{10, 512}, kChunksPerPart},
                                        std::pair{ChunkLayout{10, 0}, kChunksPerPart},
                                        std::pair{ChunkLayout{10, 1024}, std::uint64_t{0}},
                                        std::pair{ChunkLayout{10, 1024}, kMaxChunksPerPart + 1}}) {
    EXPECT_THROW(ChunkedPartSealer(FileSeal::fresh(), chunks, perPart), std::invalid_argument) << chunks.chunkSize;
  }

  const Bytes key(32, 1), iv(12, 2);
  EXPECT_NO_THROW(FileSeal::restore(key, iv));
  // A key one byte short, an IV of 16 bytes, and both empty.
  for (const auto& [k, i] : {std::pair{Bytes(31, 1), iv}, std::pair{key, Bytes(16, 2)}, std::pair{Bytes{}, Bytes{}}}) {
    try {
      FileSeal::restore(k, i);
      ADD_FAILURE() << "took a key of " << k.size() << " and an IV of " << i.size();
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), media_texts::kBadSavedKey);
    }
  }
}

}  // namespace
}  // namespace velna::core
