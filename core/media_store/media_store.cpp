#include "core/media_store/media_store.h"

#include "core/runtime/deferred.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <utility>

#include "core/api/answer.h"
#include "core/api/response_sizes.h"
#include "core/media/chunked_format.h"
#include "core/media/media_texts.h"
#include "core/media/upload_layout.h"
#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/primitives/sha256.h"
#include "core/runtime/blocking_call.h"

namespace velna::core {

PlainFile MediaMemory::find(const std::string& key) {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->second;
}

void MediaMemory::keep(const std::string& key, PlainFile file) {
  if (!file || file->size() > limit_) return;
  if (const auto found = byKey_.find(key); found != byKey_.end()) {
    bytes_ -= found->second->second->size();
    entries_.erase(found->second);
    byKey_.erase(found);
  }
  bytes_ += file->size();
  entries_.emplace_front(key, std::move(file));
  byKey_[key] = entries_.begin();
  while (bytes_ > limit_) {
    bytes_ -= entries_.back().second->size();
    byKey_.erase(entries_.back().first);
    entries_.pop_back();
  }
}

namespace {

[[noreturn]] void doesNotMatch() { throw MediaUnavailable(std::string(media_texts::kDoesNotMatch)); }
[[noreturn]] void cannotDownload() { throw MediaUnavailable(std::string(media_texts::kCannotDownload)); }

// How a descriptor's object is sealed, with its key and layout read and checked.
struct Sealing {
  bool chunked = false;
  ChunkLayout chunks;
  SecretBytes key;
  ChunkIv iv{};
};

Sealing sealingOf(const MediaDescriptor& descriptor) {
  const DescriptorFormat format = formatOf(descriptor.version, descriptor.chunkSize);
  if (format.format == SealingFormat::Unreadable) throw MediaUnavailable(std::string(media_texts::kUpdateToOpen));
  if (format.format == SealingFormat::Damaged) doesNotMatch();
  const auto key = base64Decode(descriptor.fileKey);
  const auto iv = base64Decode(descriptor.iv);
  const double size = descriptor.size;
  if (!key || key->size() != kAesGcmKeySize || !iv || iv->size() != kAesGcmIvSize || size < 0 ||
      size > static_cast<double>(kFileSizeLimit) || std::floor(size) != size) {
    doesNotMatch();
  }
  Sealing sealing;
  sealing.chunked = format.format == SealingFormat::Chunked;
  sealing.chunks = ChunkLayout{static_cast<std::uint64_t>(size), format.chunkSize};
  sealing.key = SecretBytes::copyOf(key->view());
  std::copy(iv->view().begin(), iv->view().end(), sealing.iv.begin());
  return sealing;
}

// The reads of one stored object. Its download address is asked for once
// and again after a 401 or 403 (an expired address), once a read.
class ObjectReader {
 public:
  ObjectReader(ApiClient& api, Transport& storage, std::string key, bool chunked)
      : api_(api), storage_(storage), key_(std::move(key)), chunked_(chunked) {}

  // The whole object, or sealed bytes [first, last] of it.
  Task<std::string> read(std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
    for (int attempt = 0;; ++attempt) {
      if (!url_) {
        Task<void> asking = askAddress();
        co_await asking;
      }
      TransportRequest request;
      request.method = "GET";
      request.url = *url_;
      if (range) {
        request.headers = {{"range", "bytes=" + std::to_string(range->first) + "-" + std::to_string(range->second)}};
      }
      Task<TransportResponse> fetching = storage_.fetch(std::move(request));
      TransportResponse response;
      try {
        response = co_await fetching;
      } catch (const TransportError&) {
        cannotDownload();
      }
      if ((response.status == 401 || response.status == 403) && attempt == 0) {
        url_.reset();
        continue;
      }
      if (response.bodyError) cannotDownload();
      if (!range) {
        if (!isSuccess(response.status)) cannotDownload();
        co_return std::move(response.body);
      }
      const auto [first, last] = *range;
      if (response.status == 206) {
        if (response.body.size() != last - first + 1) doesNotMatch();
        total_ = contentRangeTotal(response.headers);
        co_return std::move(response.body);
      }
      // A server that ignores ranges answers the whole object: only usable
      // when that is what was asked for.
      if (response.status == 200 && first == 0 && response.body.size() == last + 1) {
        total_ = response.body.size();
        co_return std::move(response.body);
      }
      cannotDownload();
    }
  }

  // The size of the whole stored object, as the last ranged answer gave it.
  std::optional<std::uint64_t> total() const { return total_; }

 private:
  Task<void> askAddress() {
    Answer answer;
    try {
      Task<Answer> asking = api_.mediaUrl(key_, chunked_ ? Arg(true) : std::nullopt);
      answer = co_await asking;
    } catch (const ApiError&) {
      cannotDownload();
    } catch (const TransportError&) {
      cannotDownload();
    }
    if (!answer || !answer->is_object() || !answer->contains("url") || !(*answer)["url"].is_string()) {
      cannotDownload();
    }
    url_ = (*answer)["url"].get<std::string>();
  }

  ApiClient& api_;
  Transport& storage_;
  std::string key_;
  bool chunked_;
  std::optional<std::string> url_;
  std::optional<std::uint64_t> total_;
};

// Sealed bytes of chunks [firstChunk, lastChunk]: their range in the object.
std::pair<std::uint64_t, std::uint64_t> sealedRange(const ChunkLayout& chunks, std::uint64_t firstChunk,
                                                    std::uint64_t lastChunk) {
  return {chunks.sealedOffset(firstChunk), chunks.sealedOffset(lastChunk) + chunks.sealedLength(lastChunk) - 1};
}

// Checks and opens the sealed chunks [first, last] that `sealed` holds, in
// order, into their places in `plain`, adding each chunk's digest to
// `digests` on `hashing` meanwhile. False when a chunk does not open.
bool openWindow(const Sealing& sealing, std::uint64_t first, std::uint64_t last, std::string_view sealed,
                Sha256Stream& digests, SecretBytes& plain, const Executor& hashing) {
  const ChunkLayout& chunks = sealing.chunks;
  const std::uint64_t start = chunks.sealedOffset(first);
  const auto chunkAt = [&](std::uint64_t index) {
    return asBytes(sealed).subspan(chunks.sealedOffset(index) - start, chunks.sealedLength(index));
  };
  std::promise<void> hashed;
  hashing([&] {
    for (std::uint64_t index = first; index <= last; ++index) digests.update(sha256(chunkAt(index)));
    hashed.set_value();
  });
  // An empty file's one chunk opens into nothing.
  std::uint8_t nothing = 0;
  bool opened = true;
  for (std::uint64_t index = first; opened && index <= last; ++index) {
    std::uint8_t* out = plain.empty() ? &nothing : plain.data() + chunks.plainOffset(index);
    opened = openChunk(sealing.key, sealing.iv, chunks, index, chunkAt(index), out);
  }
  // The digests read `sealed`, which the caller frees once this returns.
  hashed.get_future().wait();
  return opened;
}

}  // namespace

MediaStore::MediaStore(std::shared_ptr<ApiClient> api, std::shared_ptr<Transport> storage,
                       std::shared_ptr<CiphertextCache> cache, std::uint64_t memoryLimit)
    : api_(std::move(api)), storage_(std::move(storage)), cache_(std::move(cache)), memory_(memoryLimit) {}

Task<PlainFile> MediaStore::download(MediaDescriptor descriptor) {
  // The version gate comes first, before even a file kept in memory.
  if (formatOf(descriptor.version, descriptor.chunkSize).format == SealingFormat::Unreadable) {
    throw MediaUnavailable(std::string(media_texts::kUpdateToOpen));
  }
  if (PlainFile kept = memory_.find(descriptor.key)) co_return kept;
  std::shared_ptr<SingleFlight<PlainFile>>& slot = inflight_[descriptor.key];
  if (!slot) slot = std::make_shared<SingleFlight<PlainFile>>();
  const std::shared_ptr<SingleFlight<PlainFile>> flight = slot;
  const std::string key = descriptor.key;
  Task<PlainFile> running = flight->run([this, descriptor = std::move(descriptor)] { return fetchWhole(descriptor); });
  // Only this flight's entry goes: a newer download of the key may own it by now.
  const auto settle = [this, &key, &flight] {
    const auto entry = inflight_.find(key);
    if (entry != inflight_.end() && entry->second == flight && !flight->running()) {
      inflight_.erase(entry);
      // A later download of the key starts its progress from nothing.
      if (const auto watched = watchers_.find(key); watched != watchers_.end()) watched->second.latest.reset();
    }
  };
  PlainFile file;
  try {
    file = co_await running;
  } catch (...) {
    settle();
    throw;
  }
  settle();
  memory_.keep(key, file);
  co_return file;
}

std::function<void()> MediaStore::watch(const std::string& key, std::function<void(double)> listener) {
  Watchers& watchers = watchers_[key];
  const std::size_t id = ++lastWatcher_;
  if (watchers.latest) listener(*watchers.latest);
  watchers.listeners.emplace(id, std::move(listener));
  return [this, key, id] {
    const auto watched = watchers_.find(key);
    if (watched == watchers_.end()) return;
    watched->second.listeners.erase(id);
    if (watched->second.listeners.empty()) watchers_.erase(watched);
  };
}

void MediaStore::report(const std::string& key, double fraction) {
  const auto watched = watchers_.find(key);
  if (watched == watchers_.end() || watched->second.latest == fraction) return;
  watched->second.latest = fraction;
  // A listener may stop watching while it is told.
  const auto listeners = watched->second.listeners;
  for (const auto& [id, listener] : listeners) listener(fraction);
}

Task<PlainFile> MediaStore::fetchWhole(MediaDescriptor descriptor) {
  const Sealing sealing = sealingOf(descriptor);
  ObjectReader reader(*api_, *storage_, descriptor.key, sealing.chunked);
  if (!sealing.chunked) {
    std::optional<std::string> cached;
    if (cache_) {
      Task<std::optional<std::string>> looking = cache_->get(descriptor.key);
      cached = co_await looking;
    }
    std::string stored;
    if (cached) {
      stored = std::move(*cached);
    } else {
      Task<std::string> reading = reader.read(std::nullopt);
      stored = co_await reading;
    }
    // The digest first: nothing unchecked reaches the cipher.
    BlockingCall opening(crypto_.executor(), [&stored, &sealing, &descriptor]() -> std::optional<SecretBytes> {
      if (base64Encode(sha256(asBytes(stored))) != descriptor.sha256) return std::nullopt;
      return aesGcmOpen(sealing.key, sealing.iv, asBytes(stored), {});
    });
    std::optional<SecretBytes> opened = co_await opening;
    if (!opened) {
      // A damaged copy is never served again.
      if (cache_) {
        Task<void> removing = cache_->remove(descriptor.key);
        co_await removing;
      }
      doesNotMatch();
    }
    if (cache_ && !cached) {
      Task<void> keeping = cache_->put(descriptor.key, std::move(stored));
      co_await keeping;
    }
    report(descriptor.key, 1);
    co_return std::make_shared<const SecretBytes>(std::move(*opened));
  }
  const ChunkLayout& chunks = sealing.chunks;
  // Sized once storage confirms that the object is as large as described:
  // a sender could claim 2 GiB for a 16-byte object.
  SecretBytes plain;
  std::uint64_t written = 0;
  Sha256Stream digests;
  const auto lastOf = [&](std::uint64_t window) { return std::min(chunks.count(), window + kChunksPerWindow) - 1; };
  // One window ahead: the next window's bytes arrive while this one is
  // checked and opened. The reader is awaited by one read at a time.
  const auto prefetch = [&](std::uint64_t window) {
    Deferred<std::string> next;
    spawn([](ObjectReader& from, std::pair<std::uint64_t, std::uint64_t> range, Deferred<std::string> out) -> Task<void> {
      try {
        Task<std::string> reading = from.read(range);
        out.resolve(co_await reading);
      } catch (...) {
        out.reject(std::current_exception());
      }
    }(reader, sealedRange(chunks, window, lastOf(window)), next));
    return next;
  };
  Deferred<std::string> coming = prefetch(0);
  std::exception_ptr failure;
  for (std::uint64_t window = 0; window < chunks.count() && !failure; window += kChunksPerWindow) {
    std::string sealed;
    try {
      sealed = co_await coming;
    } catch (...) {
      failure = std::current_exception();
      break;
    }
    if (window == 0) {
      if (reader.total().value_or(chunks.storedSize()) != chunks.storedSize()) {
        failure = std::make_exception_ptr(MediaUnavailable(std::string(media_texts::kDoesNotMatch)));
        break;
      }
      plain = SecretBytes::forOverwrite(chunks.size);
    }
    const std::uint64_t last = lastOf(window);
    if (last + 1 < chunks.count()) coming = prefetch(last + 1);
    BlockingCall opening(crypto_.executor(), [this, &sealing, window, last, &sealed, &digests, &plain] {
      return openWindow(sealing, window, last, sealed, digests, plain, hashing_.executor());
    });
    const bool opened = co_await opening;
    written = chunks.plainOffset(last) + chunks.plainLength(last);
    if (!opened) {
      failure = std::make_exception_ptr(MediaUnavailable(std::string(media_texts::kDoesNotMatch)));
      break;
    }
    if (chunks.size > 0) report(descriptor.key, static_cast<double>(written) / static_cast<double>(chunks.size));
  }
  if (failure) {
    // Nothing past the last window opened was written: only that is wiped.
    plain.shrinkTo(written);
    // The read under way uses this frame's reader: it ends before the frame.
    if (!coming.settled()) {
      try {
        co_await coming;
      } catch (...) {
      }
    }
    std::rethrow_exception(failure);
  }
  if (base64Encode(digests.finish()) != descriptor.sha256) doesNotMatch();
  co_return std::make_shared<const SecretBytes>(std::move(plain));
}

Task<Bytes> MediaStore::readRange(MediaDescriptor descriptor, std::uint64_t first, std::uint64_t last) {
  const Sealing sealing = sealingOf(descriptor);
  const ChunkLayout& chunks = sealing.chunks;
  if (!sealing.chunked) throw std::invalid_argument("only chunked files are read by range");
  if (first > last || last >= chunks.size) throw std::out_of_range("the range is outside the file");
  ObjectReader reader(*api_, *storage_, descriptor.key, true);
  std::string out;
  ChunkStreamOpener opener(sealing.key, sealing.iv, chunks, first, last, out);
  // A read of the whole file checks the digest of digests too.
  const bool whole = first == 0 && last + 1 == chunks.size;
  Sha256Stream digests;
  const std::uint64_t lastChunk = last / chunks.chunkSize;
  for (std::uint64_t window = first / chunks.chunkSize; window <= lastChunk; window += kChunksPerWindow) {
    const std::uint64_t windowEnd = std::min(lastChunk, window + kChunksPerWindow - 1);
    const auto range = sealedRange(chunks, window, windowEnd);
    Task<std::string> reading = reader.read(range);
    const std::string sealed = co_await reading;
    if (!opener.take(asBytes(sealed))) doesNotMatch();
    for (std::uint64_t index = window; whole && index <= windowEnd; ++index) {
      digests.update(sha256(asBytes(sealed).subspan(chunks.sealedOffset(index) - range.first, chunks.sealedLength(index))));
    }
  }
  if (!opener.complete() || (whole && base64Encode(digests.finish()) != descriptor.sha256)) doesNotMatch();
  co_return Bytes(out.begin(), out.end());
}

}  // namespace velna::core
