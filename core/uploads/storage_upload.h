// Sending an attachment's sealed bytes to the service's object storage by
// one of three paths: one PUT for small files, or a multipart upload (the
// whole-file format in 5 MiB parts, or the chunked format 8 chunks a part)
// whose saved state lets a restarted program send only the missing parts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/api/api_client.h"
#include "core/api/transport.h"
#include "core/media/upload_layout.h"
#include "core/primitives/secret_bytes.h"
#include "core/runtime/cancellation.h"
#include "core/runtime/task.h"
#include "core/runtime/timers.h"
#include "core/uploads/put_estimate.h"

namespace velna::core {

// Part transfers: two at once (one on the whole-file path), four attempts a
// part, back-off min(8 s, 500 ms × 2^attempt), addresses asked for 20 parts
// at a time; a failed attempt that took 20 s or more is slow, and the second
// slow one ends the upload.
inline constexpr int kPartConcurrency = 2;
inline constexpr int kAttemptsPerPart = 4;
inline constexpr std::uint64_t kAddressBatch = 20;
inline constexpr std::chrono::milliseconds kSlowAttempt{20000};
inline constexpr int kSlowAttemptsAllowed = 2;
Milliseconds partBackoff(int attempt);

// Where the upload goes and what the descriptor will say of its version.
struct UploadTarget {
  std::string chatId;
  std::string kind;  // "photo", "video", "voice" or "file"
  std::optional<std::string> purpose;
  bool version3 = false;  // the prepared file asked for version 3
};

// `length` plain bytes from `offset`, from memory or the upload spool.
using PlainReader = std::function<Task<Bytes>(std::uint64_t offset, std::uint64_t length)>;

// A multipart upload under way, saved on the item from its start to its end.
struct MultipartState {
  std::string key;
  std::string fileKey;  // Base64
  std::string iv;       // Base64
  std::uint64_t chunkSize = 0;      // 0 on the whole-file path
  std::uint64_t chunksPerPart = 0;  // 0 on the whole-file path
  std::uint64_t size = 0;           // plaintext bytes
  std::string plainSha256;          // lower-case hex of the plaintext's SHA-256
  std::optional<std::uint64_t> wholePartSize;  // set on the whole-file path

  bool operator==(const MultipartState&) const = default;
};

// What the media descriptor takes from a finished upload.
struct UploadedObject {
  std::string key;
  std::string fileKey;  // Base64
  std::string iv;       // Base64
  std::string sha256;   // Base64
  std::optional<std::int64_t> version;
  std::optional<std::int64_t> chunkSize;
};

struct UploadContext {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<Transport> storage;  // storage PUTs, straight to the presigned address
  CancellationToken cancel;
  // Reported only when it changes, from 0 to 1.
  std::function<void(double)> progress = [](double) {};
  // A multipart upload started: keep its state on the item at once.
  std::function<void(const MultipartState&)> saveState = [](const MultipartState&) {};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<Task<void>(Milliseconds, CancellationToken)> wait = sleepFor;
  std::uint64_t chunkSize = kDefaultChunkSize;  // of new chunked uploads
  // Shared by every copy of the context: what one upload's PUTs learn about
  // the link shapes the next one's progress.
  std::shared_ptr<PutRate> putRate = std::make_shared<PutRate>();
};

// Uploads `size` plain bytes read through `read` by the path of choosePath,
// or the path of `saved`. Raises UploadCancelled, RestartUpload,
// SlowConnection, UploadFailed, StorageRefused, ApiError, TransportError
// (no answer) and FileTooLarge.
Task<UploadedObject> uploadFile(UploadContext& context, UploadTarget target, std::uint64_t size, PlainReader read,
                                std::optional<MultipartState> saved);

}  // namespace velna::core
