// Received attachments as plain bytes: the sealed object fetched from
// storage through its download address, checked against the descriptor's
// digest and opened with its file key, and the decrypted files kept in
// memory (least recently used first out) so that showing one again costs
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/api/api_client.h"
#include "core/api/transport.h"
#include "core/content/content.h"
#include "core/media_store/ciphertext_cache.h"
#include "core/primitives/secret_bytes.h"
#include "core/runtime/single_flight.h"
#include "core/runtime/task.h"
#include "core/store/worker_thread.h"

namespace velna::core {

inline constexpr std::uint64_t kMediaMemoryLimit = 104857600;  // decrypted bytes kept, 100 MiB
inline constexpr std::uint64_t kChunksPerWindow = 4;           // sealed chunks a storage read brings

// A file that cannot be opened; the text is the one the user sees:
// "Update Velna to open this file.", "This file could not be downloaded.
// Try again." or "This file did not match what the sender sent, so it was
// not opened.".
struct MediaUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using PlainFile = std::shared_ptr<const SecretBytes>;

// Decrypted files by storage key, at most `limit` bytes in all; a file larger
// than the limit is never kept. Reading an entry makes it the newest.
class MediaMemory {
 public:
  explicit MediaMemory(std::uint64_t limit = kMediaMemoryLimit) : limit_(limit) {}
  PlainFile find(const std::string& key);
  void keep(const std::string& key, PlainFile file);
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t limit_;
  std::uint64_t bytes_ = 0;
  std::list<std::pair<std::string, PlainFile>> entries_;  // newest first
  std::map<std::string, std::list<std::pair<std::string, PlainFile>>::iterator> byKey_;
};

class MediaStore {
 public:
  // Without a cache every whole-file object is downloaded each time it is
  // not in memory.
  MediaStore(std::shared_ptr<ApiClient> api, std::shared_ptr<Transport> storage,
             std::shared_ptr<CiphertextCache> cache = nullptr, std::uint64_t memoryLimit = kMediaMemoryLimit);

  // The whole decrypted file: from memory, from a download of the same key
  // already running, or fetched, checked and opened now.
  Task<PlainFile> download(MediaDescriptor descriptor);

  // Plain bytes [first, last] of a chunked file, fetching only the chunks
  // that hold them; each chunk's tag is checked.
  Task<Bytes> readRange(MediaDescriptor descriptor, std::uint64_t first, std::uint64_t last);

  // Tells `listener` the fraction of the key's whole download so far: the
  // latest at once when one is under way, then every change. Answers the
  // stop.
  std::function<void()> watch(const std::string& key, std::function<void(double)> listener);

  // Plain bytes of a file this device sent, so it opens without a download.
  void remember(const std::string& key, PlainFile file) { memory_.keep(key, std::move(file)); }

 private:
  Task<PlainFile> fetchWhole(MediaDescriptor descriptor);

  // Decryption and digests run on these two, side by side, so a large file
  // neither holds up the loop nor waits for it, and the next window arrives
  // meanwhile.
  WorkerThread crypto_;
  WorkerThread hashing_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<Transport> storage_;
  std::shared_ptr<CiphertextCache> cache_;
  MediaMemory memory_;
  std::map<std::string, std::shared_ptr<SingleFlight<PlainFile>>> inflight_;
  void report(const std::string& key, double fraction);
  struct Watchers {
    std::optional<double> latest;
    std::map<std::size_t, std::function<void(double)>> listeners;
  };
  std::map<std::string, Watchers> watchers_;
  std::size_t lastWatcher_ = 0;
};

}  // namespace velna::core
