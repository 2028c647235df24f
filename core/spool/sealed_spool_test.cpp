/*
 * Tests the sealed spool as the client stacks it: sealed over one account's prefix store over a
 * host spool held in memory. The memory host records each write and flush in order and can run out
 * of writes like a full disk. Most tests build a fresh `Layers`; the others share one host between
 * several stacks to play a second account or a later reader. The tests cover round trips across
 * chunk and piece boundaries, the order of syncs, the rejection of tampered or foreign chunks, the
 * sealing of legacy plain entries, cleanup after a failed put, account isolation, and manifest
 * parsing.
 */
#include "core/spool/sealed_spool.h"

#include <gtest/gtest.h>

#include <map>

#include "core/store/store_test_support.h"
#include "core/spool/host_spool_store.h"
#include "core/spool/prefix_spool_store.h"
#include "core/spool/spool_manifest.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

// The host spool's rules, kept in memory; `writesLeft` runs out like a disk.
class MemoryHostSpool final : public HostSpool {
 public:
  // The budget is checked and spent before anything is stored, so a failing write leaves the file
  // as it was. An offset of 0 starts the file afresh, so rewriting an id with shorter content
  // leaves no old tail behind.
  void write(std::string_view id, std::uint64_t offset, ByteView bytes) override {
    if (writesLeft == 0) throw SpoolError("Velna could not keep the file: No space left on device");
    --writesLeft;
    calls.push_back("write " + std::string(id));
    Bytes& file = files[std::string(id)];
    if (offset == 0) file.clear();
    // Writes must extend the file or overwrite within it; one that begins past the end would leave
    // a gap.
    if (offset > file.size()) throw SpoolError("Parts of this file arrived out of order.");
    // Taking the larger size keeps the length when a write lands inside existing bytes.
    file.resize(std::max<std::size_t>(file.size(), offset + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::optional<std::uint64_t> size(std::string_view id) override {
    const auto it = files.find(std::string(id));
    return it == files.end() ? std::nullopt : std::optional<std::uint64_t>(it->second.size());
  }
  // These two error texts are the ones the tamper test expects for a missing piece and a cut
  // piece.
  Bytes read(std::string_view id, std::uint64_t start, std::uint64_t end) override {
    const auto it = files.find(std::string(id));
    if (it == files.end()) throw SpoolError("This file is no longer on this device.");
    if (end > it->second.size()) throw SpoolError("This file is shorter than expected.");
    return Bytes(it->second.begin() + static_cast<std::ptrdiff_t>(start),
                 it->second.begin() + static_cast<std::ptrdiff_t>(end));
  }
  void flush(std::string_view id) override { calls.push_back("flush " + std::string(id)); }
  void remove(std::string_view id) override { files.erase(std::string(id)); }
  std::vector<std::string> ids() override {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
  }

  std::map<std::string, Bytes> files;
  std::vector<std::string> calls;  // "write ID" and "flush ID", in order
  // SIZE_MAX means effectively unlimited; tests lower it to 0 or 2 to make a put or a seal fail
  // partway.
  std::size_t writesLeft = SIZE_MAX;
};

// Bytes vary with position, so a 64-byte run of plaintext can be searched for in the host files:
// i=1 gives 7, and i=251 gives (1757 + 1) mod 256 = 222.
Bytes patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Each fill gives a distinct 32-byte key, so a reader built with another fill cannot open a
// writer's chunks.
PickleKeySource fixedPickleKey(std::uint8_t fill) {
  return [fill]() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(32, fill)); };
}

// The layers as the client builds them: sealed over one account's prefix
// over the host spool.
struct Layers {
  // The executor runs work inline, so host calls finish inside the coroutine that made them.
  // `host` is declared before `hostStore`, so it is constructed before the store takes a reference
  // to it.
  explicit Layers(std::string_view userId = "user-1", std::uint8_t pickleFill = 0x42)
      : hostStore(std::make_shared<HostSpoolStore>(host, [](std::function<void()> work) { work(); })),
        prefixed(std::make_shared<PrefixSpoolStore>(hostStore, userId)),
        sealed(prefixed, fixedPickleKey(pickleFill)) {}
  // Stacks sharing one host see each other's files, which is how account isolation and reading
  // after tampering are tested.
  Layers(MemoryHostSpool& shared, std::string_view userId, std::uint8_t pickleFill)
      : hostStore(std::make_shared<HostSpoolStore>(shared, [](std::function<void()> work) { work(); })),
        prefixed(std::make_shared<PrefixSpoolStore>(hostStore, userId)),
        sealed(prefixed, fixedPickleKey(pickleFill)) {}

  MemoryHostSpool host;
  std::shared_ptr<HostSpoolStore> hostStore;
  std::shared_ptr<PrefixSpoolStore> prefixed;
  SealedSpool sealed;
};

std::shared_ptr<FileSource> source(Bytes bytes) { return std::make_shared<BytesSource>(std::move(bytes)); }

// Folds the three outcomes into one comparable string: "absent" for a null open, the SpoolError
// text for a failed read, and "read" on success.
Task<std::string> readFailure(SealedSpool& spool, std::string id) {
  auto file = co_await spool.open(std::move(id));
  if (!file) co_return "absent";
  try {
    (void)co_await file->read(0, file->size());
  } catch (const SpoolError& error) {
    co_return error.what();
  }
  co_return "read";
}

TEST(SealedSpool, RoundTripsFilesOfEverySize) {
  // The sizes are empty, one byte, exactly one chunk, one byte past a chunk, and nine chunks,
  // which need two pieces of eight.
  const std::size_t sizes[] = {0, 1, kSpoolChunkSize, kSpoolChunkSize + 1, 8 * kSpoolChunkSize + 5};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    Layers layers;
    const Bytes content = patterned(size);
    runOnLoop([&]() -> Task<void> {
      EXPECT_TRUE(co_await layers.sealed.put("q1", source(content)));
      auto file = co_await layers.sealed.open("q1");
      VELNA_CO_ASSERT(file != nullptr);
      EXPECT_EQ(file->size(), size);
      EXPECT_EQ(co_await file->read(0, size), content);
      if (size > kSpoolChunkSize) {
        // Across a chunk boundary, then backwards.
        const std::uint64_t from = kSpoolChunkSize - 3;
        const std::uint64_t to = std::min<std::uint64_t>(size, from + 10);
        const Bytes middle = co_await file->read(from, to);
        EXPECT_EQ(middle.size(), to - from);
        EXPECT_TRUE(std::equal(middle.begin(), middle.end(), content.begin() + static_cast<std::ptrdiff_t>(from)));
        const Bytes head = co_await file->read(0, 4);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), content.begin()));
      }
      const auto ids = co_await layers.sealed.ids();
      EXPECT_EQ(ids, std::vector<std::string>{"q1"});
    });
    // Nothing readable reaches the host: the pieces hold no plaintext run.
    for (const auto& [name, bytes] : layers.host.files) {
      // The account prefix for "user-1" is "user1-", and every host file of id q1 carries the "-s"
      // suffix.
      EXPECT_TRUE(name.starts_with("user1-q1-s")) << name;
      // Only sizes of at least 64 have a full 64-byte run to search for.
      if (size >= 64) {
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), content.begin(), content.begin() + 64), bytes.end());
      }
    }
    // One file per piece plus the manifest: 8 × chunk + 5 bytes is 9 chunks, giving 2 pieces and 3
    // files; every smaller size fits in 1 piece, giving 2 files.
    EXPECT_EQ(layers.host.files.size(), size > 8 * kSpoolChunkSize ? 3u : 2u) << size;
  }
}

// The disk is asked to keep a file's pieces once, after the last one and
// before a manifest names them, and the manifest before the put reports the
// file kept: never a sync per piece.
TEST(SealedSpool, PiecesAreSyncedOnceBeforeTheirManifestAndTheManifestBeforeThePutEnds) {
  // Piece 0 holds 8 × (1048576 + 16) = 8388736 sealed bytes, just over 8 MiB, so it takes two
  // writes. Piece 1 holds only the 5-byte ninth chunk.
  Layers layers;
  runOnLoop([&]() -> Task<void> {
    EXPECT_TRUE(co_await layers.sealed.put("q1", source(patterned(8 * kSpoolChunkSize + 5))));
  });
  // The first piece (8 sealed chunks, a little over the 8 MiB a write takes)
  // goes in two writes.
  EXPECT_EQ(layers.host.calls,
            (std::vector<std::string>{"write user1-q1-s0", "write user1-q1-s0", "write user1-q1-s1", "flush user1-q1-s0",
                                      "flush user1-q1-s1", "write user1-q1-s", "flush user1-q1-s"}));
}

TEST(SealedSpool, AnEmptyFileIsOneSealedChunk) {
  Layers layers;
  runOnLoop([&]() -> Task<void> { EXPECT_TRUE(co_await layers.sealed.put("e", source({}))); });
  // A 0-byte chunk seals to the 16-byte GCM tag alone.
  EXPECT_EQ(layers.host.files.at("user1-e-s0").size(), 16u);
  const auto manifest = parseSpoolManifest(asText(layers.host.files.at("user1-e-s")));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->size, 0u);
  EXPECT_EQ(manifest->pieces, 1u);
  EXPECT_EQ(manifest->chunk, kSpoolChunkSize);
  EXPECT_EQ(manifest->perPiece, 8u);
}

TEST(SealedSpool, ChangedMovedOrForeignChunksDoNotOpen) {
  MemoryHostSpool host;
  Layers writer(host, "user-1", 0x42);
  runOnLoop([&]() -> Task<void> {
    EXPECT_TRUE(co_await writer.sealed.put("a", source(patterned(100))));
    EXPECT_TRUE(co_await writer.sealed.put("b", source(patterned(100))));
  });
  // This snapshot is restored before each case, so each change applies to both intact files.
  const auto original = host.files;
  const std::string damaged(kSpoolChunkDamaged);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::uint8_t pickleFill;
    std::string expected;
  };
  // A cut piece or missing piece fails in the host with its own text. A manifest that no longer
  // parses makes the file absent rather than damaged.
  const Case cases[] = {
      {"untouched", [] {}, 0x42, "read"},
      {"another pickle key", [] {}, 0x43, damaged},
      {"a flipped bit", [&] { host.files["user1-a-s0"][20] ^= 1; }, 0x42, damaged},
      {"another id's piece", [&] { host.files["user1-a-s0"] = host.files["user1-b-s0"]; }, 0x42, damaged},
      {"a cut piece", [&] { host.files["user1-a-s0"].resize(50); }, 0x42, "This file is shorter than expected."},
      {"a missing piece", [&] { host.files.erase("user1-a-s0"); }, 0x42, "This file is no longer on this device."},
      {"a missing manifest", [&] { host.files.erase("user1-a-s"); }, 0x42, "absent"},
      {"a manifest of another version", [&] { host.files["user1-a-s"][5] = '2'; }, 0x42, "absent"},
  };
  for (const Case& c : cases) {
    host.files = original;
    c.change();
    // A new stack per case, built with the case's key fill, reads the tampered host.
    Layers reader(host, "user-1", c.pickleFill);
    runOnLoop([&]() -> Task<void> { EXPECT_EQ(co_await readFailure(reader.sealed, "a"), c.expected) << c.what; });
  }
}

TEST(SealedSpool, SealsAPlainEntryOnFirstOpen) {
  Layers layers;
  // The bare name, with no "-s" suffix, is a plain unsealed entry.
  layers.host.files["user1-old"] = patterned(3000);
  runOnLoop([&]() -> Task<void> {
    auto file = co_await layers.sealed.open("old");
    VELNA_CO_ASSERT(file != nullptr);
    EXPECT_EQ(co_await file->read(0, 3000), patterned(3000));
  });
  // After the first open, the plain entry is gone, replaced by a manifest and one piece: 3000
  // bytes fit in a single chunk.
  EXPECT_FALSE(layers.host.files.contains("user1-old"));
  EXPECT_TRUE(layers.host.files.contains("user1-old-s"));
  EXPECT_TRUE(layers.host.files.contains("user1-old-s0"));
}

TEST(SealedSpool, KeepsAPlainEntryItCouldNotSeal) {
  Layers layers;
  layers.host.files["user1-old"] = patterned(3000);
  // With no writes allowed, sealing fails at once, but the open still serves the plain bytes.
  layers.host.writesLeft = 0;
  runOnLoop([&]() -> Task<void> {
    auto file = co_await layers.sealed.open("old");
    VELNA_CO_ASSERT(file != nullptr);
    EXPECT_EQ(co_await file->read(0, 3000), patterned(3000));
  });
  // Only the plain entry remains; the failed seal left no piece or manifest.
  EXPECT_EQ(layers.host.files.size(), 1u);
}

TEST(SealedSpool, AFailedPutLeavesNothing) {
  Layers layers;
  runOnLoop([&]() -> Task<void> {
    EXPECT_TRUE(co_await layers.sealed.put("f", source(patterned(10))));
    // The replacement has 9 chunks. Its piece 0 needs two writes, so the write of piece 1 fails.
    layers.host.writesLeft = 2;  // the first piece of the new file, then the disk is full
    EXPECT_FALSE(co_await layers.sealed.put("f", source(patterned(9 * kSpoolChunkSize))));
    EXPECT_EQ(co_await layers.sealed.open("f"), nullptr);
  });
  // The failed put removed what it wrote, and the earlier 10-byte version of "f" is gone as well.
  EXPECT_TRUE(layers.host.files.empty());
}

TEST(SealedSpool, EachAccountSeesOnlyItsOwnEntries) {
  MemoryHostSpool host;
  // The expected prefix keeps only letters and digits, cut to 16 of them, followed by "-".
  Layers first(host, "7f3a-Bc_d.e/0123456789abcdef", 1);
  Layers second(host, "user-2", 2);
  EXPECT_EQ(accountSpoolPrefix("7f3a-Bc_d.e/0123456789abcdef"), "7f3aBcde01234567-");
  runOnLoop([&]() -> Task<void> {
    EXPECT_TRUE(co_await first.sealed.put("same", source(patterned(5))));
    EXPECT_TRUE(co_await second.sealed.put("same", source(patterned(9))));
    EXPECT_TRUE(co_await second.sealed.put("other", source(patterned(1))));
    const auto firstIds = co_await first.sealed.ids();
    const auto secondIds = co_await second.sealed.ids();
    EXPECT_EQ(firstIds, std::vector<std::string>{"same"});
    EXPECT_EQ(secondIds, (std::vector<std::string>{"other", "same"}));
    auto mine = co_await first.sealed.open("same");
    VELNA_CO_ASSERT(mine != nullptr);
    EXPECT_EQ(mine->size(), 5u);
    // Removing from the second account leaves the first account's entry of the same id untouched.
    co_await second.sealed.remove("same");
    const auto secondAfter = co_await second.sealed.ids();
    const auto firstAfter = co_await first.sealed.ids();
    EXPECT_EQ(secondAfter, std::vector<std::string>{"other"});
    EXPECT_EQ(firstAfter, std::vector<std::string>{"same"});
  });
}

TEST(SpoolManifest, OnlyWellFormedManifestsCount) {
  // The nonce is shared by every case except those that change it on purpose.
  const std::string nonce = "AAECAwQFBgc=";
  auto with = [&](const std::string& fields) { return R"({"v":1,"nonce":")" + nonce + "\"" + fields + "}"; };
  // The accepted cases include a whole number written as a float and an unknown extra key. The
  // rejected ones have a zero chunk or per_piece, a negative, fractional, over-limit or string
  // size, a missing size, version 2, a nonce that is not a string or is too short, a non-object,
  // or broken JSON.
  const std::pair<std::string, bool> cases[] = {
      {with(R"(,"size":5,"chunk":1048576,"per_piece":8,"pieces":1)"), true},
      {with(R"(,"size":5,"chunk":1048576.0,"per_piece":8,"pieces":1,"extra":true)"), true},
      {with(R"(,"size":5,"chunk":0,"per_piece":8,"pieces":1)"), false},
      {with(R"(,"size":5,"chunk":1,"per_piece":0,"pieces":1)"), false},
      {with(R"(,"size":-5,"chunk":1,"per_piece":8,"pieces":1)"), false},
      {with(R"(,"size":5.5,"chunk":1,"per_piece":8,"pieces":1)"), false},
      {with(R"(,"size":9007199254740993,"chunk":1,"per_piece":8,"pieces":1)"), false},
      {with(R"(,"size":"5","chunk":1,"per_piece":8,"pieces":1)"), false},
      {with(R"(,"chunk":1,"per_piece":8,"pieces":1)"), false},
      {R"({"v":2,"nonce":"AAECAwQFBgc=","size":5,"chunk":1,"per_piece":8,"pieces":1})", false},
      {R"({"v":1,"nonce":7,"size":5,"chunk":1,"per_piece":8,"pieces":1})", false},
      {R"({"v":1,"nonce":"AAEC","size":5,"chunk":1,"per_piece":8,"pieces":1})", false},
      {"[1]", false},
      {"{", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(parseSpoolManifest(text).has_value(), valid) << text;
  // 9 chunks need ⌈9 ÷ 8⌉ = 2 pieces.
  const auto manifest = newSpoolManifest(9 * kSpoolChunkSize, Bytes(8, 1));
  EXPECT_EQ(manifest.pieces, 2u);
  const auto again = parseSpoolManifest(encodeSpoolManifest(manifest));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size, manifest.size);
  EXPECT_EQ(again->nonce, manifest.nonce);
  // Chunk 9 is slot 1 of piece 1, so it starts at 1 × (1048576 + 16) = 1048592.
  EXPECT_EQ(manifest.offsetInPiece(9), 1048592u);
}

}  // namespace
}  // namespace velna::core
