/*
 * Tests the chunked format against its layout arithmetic and bare AES-GCM calls. It covers stored
 * sizes, how the IV and additional data name a chunk, and refusal of moved, cut, changed or
 * misplaced chunks. It also covers exact ranges from streamed pieces of any size, stream failure
 * on damage or surplus, the empty file, and the chunk size limits.
 */
#include "core/media/chunked_format.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/primitives/aes_gcm.h"

namespace velna::core {
namespace {

// The last four bytes are nonzero and distinct, so a chunk index XORed into them is visible.
const ChunkIv kIv{0, 1, 2, 3, 4, 5, 6, 7, 0x10, 0x20, 0x30, 0x40};

SecretBytes testKey() {
  SecretBytes key(32);
  std::iota(key.data(), key.data() + key.size(), 7);
  return key;
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
  return bytes;
}

TEST(ChunkLayout, SizesOfTheStoredObject) {
  struct Case {
    // Example row: 1025 bytes make 2 chunks, stored as 1025 + 2 × 16 = 1057 bytes, with 1 byte in
    // the last chunk.
    std::uint64_t size, chunkSize, count, stored, lastPlain;
  } cases[] = {
      {0, 1024, 1, 16, 0},
      {1024, 1024, 1, 1040, 1024},
      {1025, 1024, 2, 1057, 1},
      {20971520, 1048576, 20, 20971840, 1048576},
  };
  for (const auto& c : cases) {
    const ChunkLayout layout{c.size, c.chunkSize};
    EXPECT_EQ(layout.count(), c.count) << c.size;
    EXPECT_EQ(layout.storedSize(), c.stored) << c.size;
    EXPECT_EQ(layout.plainLength(c.count - 1), c.lastPlain) << c.size;
    EXPECT_EQ(layout.sealedOffset(c.count - 1), (c.count - 1) * (c.chunkSize + 16)) << c.size;
  }
}

TEST(ChunkedFormat, IvAndAdditionalDataNameTheChunk) {
  const ChunkIv iv = chunkIv(kIv, 0x01020304);
  // Each index byte is XORed into its IV byte, from 0x10 ^ 0x01 = 0x11 through 0x40 ^ 0x04 = 0x44.
  EXPECT_EQ(iv, (ChunkIv{0, 1, 2, 3, 4, 5, 6, 7, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(chunkIv(kIv, 0), kIv);

  const auto data = chunkAdditionalData(0x01020304, true);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 14), "velna.media.v2");
  // After the 14-byte label come the index in big-endian and a 1 for the last chunk.
  EXPECT_EQ(Bytes(data.begin() + 14, data.end()), (Bytes{1, 2, 3, 4, 1}));
  EXPECT_EQ(chunkAdditionalData(7, false).back(), 0);
}

TEST(ChunkedFormat, EachChunkIsPlainAesGcmUnderItsOwnIvAndData) {
  const auto key = testKey();
  const Bytes plain = pattern(2500);
  // 2500 bytes in 1024-byte chunks make 3 chunks, of 1024, 1024 and 452 plain bytes.
  const Bytes stored = sealChunked(key, kIv, plain, 1024);
  ASSERT_EQ(stored.size(), 2500u + 3 * 16);

  // Read back with the bare cipher: the layout is exactly the documented one.
  const ChunkLayout layout{plain.size(), 1024};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto opened = aesGcmOpen(key, chunkIv(kIv, i),
                                   ByteView(stored).subspan(layout.sealedOffset(i), layout.sealedLength(i)),
                                   chunkAdditionalData(i, i == 2));
    ASSERT_TRUE(opened) << i;
    EXPECT_EQ(Bytes(opened->view().begin(), opened->view().end()),
              Bytes(plain.begin() + i * 1024, plain.begin() + i * 1024 + layout.plainLength(i)));
  }
}

TEST(ChunkedFormat, OpenRefusesChunksThatWereMovedCutOrChanged) {
  const auto key = testKey();
  const Bytes plain = pattern(3000);
  const ChunkLayout layout{plain.size(), 1024};
  const Bytes stored = sealChunked(key, kIv, plain, 1024);
  const auto chunk = [&](std::uint64_t i) { return ByteView(stored).subspan(layout.sealedOffset(i), layout.sealedLength(i)); };
  // Filled with 0xEE so each failure case can check that out holds only zeros or untouched bytes.
  Bytes out(1024, 0xEE);

  ASSERT_TRUE(openChunk(key, kIv, layout, 1, chunk(1), out.data()));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 1024));

  Bytes changed(chunk(1).begin(), chunk(1).end());
  changed[5] ^= 1;
  const ChunkLayout shorter{2048, 1024};  // chunk 1 presented as the last one
  struct Case {
    const char* what;
    ChunkLayout layout;
    std::uint64_t index;
    ByteView sealed;
  } cases[] = {
      {"moved", layout, 0, chunk(1)},
      {"cut off", shorter, 1, chunk(1)},
      {"changed", layout, 1, changed},
      {"wrong length", layout, 1, chunk(1).first(100)},
      {"out of range", layout, 3, chunk(1)},
  };
  for (const auto& c : cases) {
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_FALSE(openChunk(key, kIv, c.layout, c.index, c.sealed, out.data())) << c.what;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](auto b) { return b == 0 || b == 0xEE; })) << c.what;
  }
}

// The sealed bytes of the chunks holding [start, end], fed in pieces of
// `piece` bytes; answers whether every chunk opened, and the range.
struct Streamed {
  bool complete;
  Bytes range;
};
Streamed streamRange(const Bytes& stored, const ChunkLayout& layout, std::uint64_t start, std::uint64_t end,
                     std::size_t piece) {
  // The sealed span runs from the chunk holding start to the end of the chunk holding end, clipped
  // to the object. For 50000 bytes in 20000-byte chunks, sealedOffset(3) = 60048 is clipped to
  // 50048.
  const std::uint64_t first = layout.sealedOffset(start / layout.chunkSize);
  const std::uint64_t last = std::min<std::uint64_t>(stored.size(), layout.sealedOffset(end / layout.chunkSize + 1));
  std::string range;
  ChunkStreamOpener opener(testKey(), kIv, layout, start, end, range);
  for (std::uint64_t at = first; at < last; at += piece) {
    // The answer of take is not checked here; complete() afterwards reports any failure.
    opener.take(ByteView(stored).subspan(at, std::min<std::uint64_t>(piece, last - at)));
  }
  return {opener.complete(), Bytes(range.begin(), range.end())};
}

TEST(ChunkedFormat, StreamOpeningGivesExactlyTheRangeWhateverThePieces) {
  // Chunks larger than the opener's 16 KiB deciphering step.
  const Bytes plain = pattern(50000);
  const ChunkLayout layout{plain.size(), 20000};
  const Bytes stored = sealChunked(testKey(), kIv, plain, 20000);
  struct Case {
    std::uint64_t start, end;
    std::size_t piece;
  } cases[] = {
      {0, 49999, 1},         {0, 49999, 20016},    {0, 49999, 1 << 20}, {1, 19998, 7},
      {19999, 20000, 3},     {15000, 45000, 999},  {49999, 49999, 16},  {40000, 49999, 17000},
      {16383, 16385, 16384},
  };
  // The cases include pieces of 1 byte, of one sealed chunk (20016) and of the whole object. Some
  // ranges straddle a chunk edge (19999 to 20000), and one straddles a 16384-byte deciphering step
  // (16383 to 16385).
  for (const auto& c : cases) {
    const auto streamed = streamRange(stored, layout, c.start, c.end, c.piece);
    EXPECT_TRUE(streamed.complete) << c.start << "-" << c.end << " by " << c.piece;
    ASSERT_EQ(streamed.range.size(), c.end - c.start + 1) << c.start << "-" << c.end << " by " << c.piece;
    EXPECT_TRUE(std::equal(streamed.range.begin(), streamed.range.end(), plain.begin() + c.start))
        << c.start << "-" << c.end << " by " << c.piece;
  }
}

TEST(ChunkedFormat, StreamOpeningFailsOnAChangedTagOrCipherByteAndOnSurplus) {
  const Bytes plain = pattern(3000);
  const ChunkLayout layout{plain.size(), 1024};
  const Bytes stored = sealChunked(testKey(), kIv, plain, 1024);
  // The damaged offsets lie in chunk 1's ciphertext, in chunk 1's tag (1030 ≥ 1024), and at the
  // last ciphertext byte of chunk 2, which holds 3000 - 2048 = 952 plain bytes.
  for (const std::uint64_t at : {1040u + 3u, 1040u + 1030u, 2080u + 951u}) {
    Bytes changed = stored;
    changed[at] ^= 1;
    EXPECT_FALSE(streamRange(changed, layout, 0, 2999, 64).complete) << at;
  }
  // Only the chunks holding the range are read: a damaged one elsewhere does not matter.
  Bytes changed = stored;
  // Byte 5 lies in chunk 0, which is never fed for a range starting at 1024.
  changed[5] ^= 1;
  EXPECT_TRUE(streamRange(changed, layout, 1024, 2999, 64).complete);

  std::string out;
  ChunkStreamOpener opener(testKey(), kIv, layout, 0, 1023, out);
  // Exactly chunk 0's sealed bytes, 1024 plus a 16-byte tag, complete a range inside it. One byte
  // more is a surplus, and it fails.
  EXPECT_TRUE(opener.take(ByteView(stored).first(1040)));
  EXPECT_TRUE(opener.complete());
  EXPECT_FALSE(opener.take(ByteView(stored).subspan(1040, 1)));
  EXPECT_FALSE(opener.complete());
}

TEST(ChunkedFormat, AnEmptyFileIsOneEmptySealedChunk) {
  const auto key = testKey();
  const Bytes stored = sealChunked(key, kIv, {}, kDefaultChunkSize);
  ASSERT_EQ(stored.size(), 16u);
  // With no plain bytes to write, the output pointer is passed as null.
  EXPECT_TRUE(openChunk(key, kIv, ChunkLayout{0, kDefaultChunkSize}, 0, stored, nullptr));
}

TEST(ChunkedFormat, ChunkSizesOutsideTheLimitsAreRefused) {
  const auto key = testKey();
  // Sizes one below the minimum and one above the maximum.
  for (std::uint64_t size : {kMinChunkSize - 1, kMaxChunkSize + 1}) {
    EXPECT_THROW(sealChunked(key, kIv, pattern(10), size), CryptoError) << size;
  }
}

}  // namespace
}  // namespace velna::core
