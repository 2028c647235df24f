/*
 * Adapts the blocking HostSpool to the asynchronous SpoolStore: each disk call runs as a
 * BlockingCall on the executor and is awaited, so the core loop waits without blocking on the
 * disk. put streams a FileSource into the spool in kSpoolTransferUnit pieces, and removes the
 * entry if any read or write fails. open measures the entry and answers a HostSource that reads it
 * back in pieces of the same size. BytesSource is an in-memory source whose reads are checked
 * against its buffer.
 */
#include "core/spool/host_spool_store.h"

#include <algorithm>

namespace velna::core {

namespace {

class HostSource final : public FileSource {
 public:
  HostSource(HostSpool& spool, Executor executor, std::string id, std::uint64_t size)
      : spool_(spool), executor_(std::move(executor)), id_(std::move(id)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  Task<Bytes> read(std::uint64_t start, std::uint64_t end) override {
    Bytes bytes;
    // A read of [0, 20 MiB) becomes three blocking calls: [0, 8), [8, 16) and [16, 20) MiB. When
    // start equals end there is no call and the answer is empty.
    for (std::uint64_t from = start; from < end; from += kSpoolTransferUnit) {
      const std::uint64_t to = std::min(end, from + kSpoolTransferUnit);
      BlockingCall call(executor_, [this, from, to] { return spool_.read(id_, from, to); });
      const Bytes piece = co_await call;
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    co_return bytes;
  }

 private:
  HostSpool& spool_;
  Executor executor_;
  std::string id_;
  std::uint64_t size_;
};

}  // namespace

Task<Bytes> BytesSource::read(std::uint64_t start, std::uint64_t end) {
  // Rejecting start > end here also keeps the iterator arithmetic below inside the buffer.
  if (start > end || end > bytes_.size()) throw SpoolError("This file is shorter than expected.");
  co_return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(start), bytes_.begin() + static_cast<std::ptrdiff_t>(end));
}

HostSpoolStore::HostSpoolStore(HostSpool& spool, Executor executor) : spool_(spool), executor_(std::move(executor)) {}

Task<bool> HostSpoolStore::put(std::string id, std::shared_ptr<FileSource> file) {
  bool stored = true;
  try {
    const std::uint64_t size = file->size();
    // An empty file is one empty write, which creates or empties the entry.
    for (std::uint64_t offset = 0; offset < std::max<std::uint64_t>(1, size); offset += kSpoolTransferUnit) {
      const Bytes piece = co_await file->read(offset, std::min(size, offset + kSpoolTransferUnit));
      // The lambda captures by reference, and the call is awaited before offset and piece change.
      BlockingCall call(executor_, [&] { spool_.write(id, offset, piece); });
      co_await call;
    }
  } catch (const std::exception&) {
    // A failure while reading or while writing ends the loop the same way, and the partial entry
    // is removed below.
    stored = false;
  }
  if (!stored) {
    try {
      co_await remove(id);
    } catch (const std::exception&) {
      // The entry stays; the queue's clean-up at the next start removes it.
    }
  }
  co_return stored;
}

Task<void> HostSpoolStore::flush(std::vector<std::string> ids) {
  BlockingCall flushing(executor_, [&] {
    // All ids are flushed in one blocking call, and the first flush that raises skips the ids
    // after it.
    for (const std::string& id : ids) spool_.flush(id);
  });
  co_await flushing;
}

Task<std::shared_ptr<FileSource>> HostSpoolStore::open(std::string id) {
  std::optional<std::uint64_t> size;
  try {
    BlockingCall call(executor_, [&] { return spool_.size(id); });
    size = co_await call;
  } catch (const std::exception&) {
    // A size check that raises and an entry that is not found both answer null.
    co_return nullptr;
  }
  if (!size) co_return nullptr;
  co_return std::make_shared<HostSource>(spool_, executor_, std::move(id), *size);
}

Task<void> HostSpoolStore::remove(std::string id) {
  BlockingCall call(executor_, [&] { spool_.remove(id); });
  co_await call;
}

Task<std::vector<std::string>> HostSpoolStore::ids() {
  BlockingCall call(executor_, [this] { return spool_.ids(); });
  co_return co_await call;
}

}  // namespace velna::core
