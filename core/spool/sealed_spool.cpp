/*
 * Encrypts spool entries on top of a lower SpoolStore. A file is split into chunks sealed with a
 * key derived from the pickle key, and the chunks are grouped into piece entries "id-s0", "id-s1"
 * and so on. A manifest entry "id-s" records the size, the chunk layout and the nonce. The
 * manifest is written and flushed after every piece, so an entry without one reads as absent.
 * SealedSource reads by finding each chunk's piece and offset through the manifest, and open also
 * seals a plain entry found under the bare id. Each public call copies the shared State, so the
 * State stays alive across suspensions.
 */
#include "core/spool/sealed_spool.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/random.h"
#include "core/spool/host_spool.h"
#include "core/spool/spool_manifest.h"
#include "core/store/derived_key.h"

namespace velna::core {

namespace {

using SpoolKey = DerivedKey::Shared;

// Manifests are a few dozen bytes; a larger entry is not one.
constexpr std::uint64_t kManifestLimit = 4096;

// For id "f", the manifest is "f-s" and piece 2 is "f-s2".
std::string manifestName(std::string_view id) { return std::string(id) + "-s"; }
std::string pieceName(std::string_view id, std::uint64_t piece) { return manifestName(id) + std::to_string(piece); }

// The base id of a sealed entry name: a trailing "-s" and digits removed.
std::string baseId(const std::string& name) {
  // "f-s12" gives digitsFrom 3, and "-s" sits just before it, so the result is "f". For "f-s" the
  // last non-digit is 's', which also gives "f". For "f", digitsFrom is 1, so the name stays
  // whole. A name made only of digits wraps npos + 1 to 0 and stays whole.
  const std::size_t digitsFrom = name.find_last_not_of("0123456789") + 1;
  if (digitsFrom >= 2 && name.compare(digitsFrom - 2, 2, "-s") == 0) return name.substr(0, digitsFrom - 2);
  return name;
}

class SealedSource final : public FileSource {
 public:
  SealedSource(std::shared_ptr<SpoolStore> lower, SpoolKey key, std::string id, SpoolManifest manifest)
      : lower_(std::move(lower)), key_(std::move(key)), id_(std::move(id)), manifest_(std::move(manifest)) {}

  std::uint64_t size() const override { return manifest_.size; }

  Task<Bytes> read(std::uint64_t start, std::uint64_t end) override {
    if (start > end || end > manifest_.size) throw SpoolError("This file is shorter than expected.");
    Bytes bytes;
    bytes.reserve(end - start);
    // Worked through with a chunk size of 100, start 150 and end 320: k runs 1, 2, 3. That takes
    // [50, 100) of chunk 1, all of chunk 2 and [0, 20) of chunk 3. The loop stops at k = 4 because
    // 400 is not below 320.
    for (std::uint64_t k = start / manifest_.chunk; k * manifest_.chunk < end; ++k) {
      co_await loadChunk(k);
      const std::uint64_t chunkStart = k * manifest_.chunk;
      const std::uint64_t from = std::max(start, chunkStart) - chunkStart;
      // Clamping with lastPlain_.size() respects a final chunk that is shorter than
      // manifest_.chunk.
      const std::uint64_t to = std::min(end, chunkStart + lastPlain_.size()) - chunkStart;
      bytes.insert(bytes.end(), lastPlain_.data() + from, lastPlain_.data() + to);
    }
    co_return bytes;
  }

 private:
  // Keeps the last chunk opened, so sequential reads open each chunk once.
  Task<void> loadChunk(std::uint64_t k) {
    if (lastChunk_ == k) co_return;
    // Each piece holds perPiece consecutive chunks, so chunk k lives in piece k / perPiece.
    const std::uint64_t pieceNumber = k / manifest_.perPiece;
    auto piece = pieces_.find(pieceNumber);
    if (piece == pieces_.end()) {
      std::string name = pieceName(id_, pieceNumber);
      auto source = co_await lower_->open(std::move(name));
      if (!source) throw SpoolError("This file is no longer on this device.");
      // Opened piece sources are kept for the life of this source, so later chunks of the same
      // piece skip the open.
      piece = pieces_.emplace(pieceNumber, std::move(source)).first;
    }
    const std::uint64_t length = manifest_.chunkLength(k);
    const std::uint64_t offset = manifest_.offsetInPiece(k);
    // A sealed chunk on disk is its plaintext length plus the GCM tag.
    const Bytes sealed = co_await piece->second->read(offset, offset + length + kAesGcmTagSize);
    auto plain = openSpoolChunk(*key_, manifest_, id_, k, sealed);
    if (!plain) throw SpoolError(std::string(kSpoolChunkDamaged));
    // The chunk opened, yet its length differs from the length the manifest promises for chunk k.
    if (plain->size() != length) throw SpoolError("This file is shorter than expected.");
    lastPlain_ = std::move(*plain);
    // The cache index is set only after every check has passed, so a failed load leaves the
    // earlier chunk cached.
    lastChunk_ = k;
  }

  std::shared_ptr<SpoolStore> lower_;
  SpoolKey key_;
  std::string id_;
  SpoolManifest manifest_;
  std::map<std::uint64_t, std::shared_ptr<FileSource>> pieces_;
  std::optional<std::uint64_t> lastChunk_;
  SecretBytes lastPlain_;
};

}  // namespace

struct SealedSpool::State {
  std::shared_ptr<SpoolStore> lower;
  DerivedKey spoolKey;

  Task<SpoolKey> key() { return spoolKey.get(); }

  Task<std::optional<SpoolManifest>> readManifest(const std::string& id) {
    std::string name = manifestName(id);
    auto source = co_await lower->open(std::move(name));
    // A missing entry, or one over kManifestLimit, answers nothing, and open then falls back to a
    // plain entry.
    if (!source || source->size() > kManifestLimit) co_return std::nullopt;
    const Bytes text = co_await source->read(0, source->size());
    co_return parseSpoolManifest(asText(text));
  }

  // Seals `file` piece by piece; the manifest goes last. False (or a raised
  // error) when the layer below refused a piece.
  Task<bool> write(const std::string& id, const std::shared_ptr<FileSource>& file) {
    const SpoolKey sealingKey = co_await key();
    const SpoolManifest manifest = newSpoolManifest(file->size(), randomBytes(kSpoolNonceSize));
    std::vector<std::string> names;
    for (std::uint64_t p = 0; p < manifest.pieces; ++p) {
      Bytes piece;
      // The last piece may hold fewer chunks. With 10 chunks and perPiece 4, the pieces hold [0,
      // 4), [4, 8) and [8, 10).
      const std::uint64_t last = std::min(manifest.chunkCount(), (p + 1) * manifest.perPiece);
      for (std::uint64_t k = p * manifest.perPiece; k < last; ++k) {
        const std::uint64_t start = k * manifest.chunk;
        const Bytes plain = co_await file->read(start, start + manifest.chunkLength(k));
        const Bytes sealed = sealSpoolChunk(*sealingKey, manifest, id, k, plain);
        piece.insert(piece.end(), sealed.begin(), sealed.end());
      }
      std::string name = pieceName(id, p);
      names.push_back(name);
      auto source = std::make_shared<BytesSource>(std::move(piece));
      // A refused piece stops the write before any manifest exists, so the partial pieces read as
      // absent.
      if (!co_await lower->put(std::move(name), std::move(source))) co_return false;
    }
    // The pieces are on disk before a manifest names them, and the manifest
    // before the file counts as kept: once, at the end, not piece by piece.
    Task<void> syncingPieces = lower->flush(names);
    co_await syncingPieces;
    std::string name = manifestName(id);
    const std::string text = encodeSpoolManifest(manifest);
    const ByteView textBytes = asBytes(text);
    auto manifestSource = std::make_shared<BytesSource>(Bytes(textBytes.begin(), textBytes.end()));
    if (!co_await lower->put(name, std::move(manifestSource))) co_return false;
    std::vector<std::string> manifestOnly{std::move(name)};
    Task<void> syncingManifest = lower->flush(std::move(manifestOnly));
    co_await syncingManifest;
    co_return true;
  }

  // The manifest and every piece entry of `id`.
  Task<void> removeSealed(const std::string& id) {
    const std::vector<std::string> all = co_await lower->ids();
    for (const std::string& name : all) {
      // The prefix test alone would match other ids. For id "f", the name "f-sx-s" starts with
      // "f-s", but its baseId is "f-sx", so it is kept.
      if (name.starts_with(manifestName(id)) && baseId(name) == id) {
        std::string doomed = name;
        co_await lower->remove(std::move(doomed));
      }
    }
  }

  // Raised errors become false here, so the callers' clean-up paths run instead of the error
  // propagating.
  Task<bool> sealedWrite(const std::string& id, const std::shared_ptr<FileSource>& file) {
    bool stored = false;
    try {
      stored = co_await write(id, file);
    } catch (const std::exception&) {
      stored = false;
    }
    co_return stored;
  }

  Task<std::shared_ptr<FileSource>> sealedSource(const std::string& id, SpoolManifest manifest) {
    SpoolKey sealingKey = co_await key();
    co_return std::make_shared<SealedSource>(lower, std::move(sealingKey), id, std::move(manifest));
  }
};

SealedSpool::SealedSpool(std::shared_ptr<SpoolStore> lower, PickleKeySource pickleKey)
    : state_(std::make_shared<State>(State{std::move(lower), DerivedKey(std::move(pickleKey), deriveSpoolKey)})) {}

Task<bool> SealedSpool::put(std::string id, std::shared_ptr<FileSource> file) {
  auto state = state_;
  try {
    // Clearing the old entry first matters because an earlier version with three pieces would
    // otherwise leave "id-s2" behind a one-piece rewrite. If that removal fails, nothing is
    // written.
    co_await remove(id);
  } catch (const std::exception&) {
    co_return false;
  }
  const bool stored = co_await state->sealedWrite(id, file);
  if (!stored) {
    try {
      co_await remove(id);
    } catch (const std::exception&) {
      // Left for the queue's clean-up: without a manifest it reads as absent.
    }
  }
  co_return stored;
}

Task<std::shared_ptr<FileSource>> SealedSpool::open(std::string id) {
  auto state = state_;
  // A sealed manifest wins over a plain entry of the same id.
  if (auto manifest = co_await state->readManifest(id)) co_return co_await state->sealedSource(id, std::move(*manifest));
  std::string plainName = id;
  auto plain = co_await state->lower->open(std::move(plainName));
  if (!plain) co_return nullptr;
  // A file stored before sealing existed: seal it now and drop the plain copy.
  if (co_await state->sealedWrite(id, plain)) {
    if (auto manifest = co_await state->readManifest(id)) {
      std::string doomed = id;
      co_await state->lower->remove(std::move(doomed));
      co_return co_await state->sealedSource(id, std::move(*manifest));
    }
  }
  // When sealing fails, any partial sealed entries are cleared and the plain copy is answered as
  // it stands.
  co_await state->removeSealed(id);
  co_return plain;
}

// A put here is on disk once it reports kept: nothing is left to flush.
Task<void> SealedSpool::flush(std::vector<std::string>) { co_return; }

Task<void> SealedSpool::remove(std::string id) {
  auto state = state_;
  co_await state->removeSealed(id);
  // The bare id is removed too, so a plain entry from before sealing goes along with the sealed
  // one.
  co_await state->lower->remove(std::move(id));
}

Task<std::vector<std::string>> SealedSpool::ids() {
  const std::vector<std::string> all = co_await state_->lower->ids();
  std::vector<std::string> bases;
  std::set<std::string> seen;
  for (const std::string& name : all) {
    // A manifest, its pieces and a plain entry of the same id collapse into one listed id, kept in
    // the lower store's order.
    std::string base = baseId(name);
    if (seen.insert(base).second) bases.push_back(std::move(base));
  }
  co_return bases;
}

}  // namespace velna::core
