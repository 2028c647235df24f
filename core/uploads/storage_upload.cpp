/*
 * Uploads a sealed file to storage by one of three paths. The first is a single PUT of the whole
 * sealed file; the second is a multipart upload of the whole sealed file cut into parts; the third
 * is a multipart upload whose parts are sealed chunk by chunk. uploadFile checks the size and any
 * saved state, and uploadByPath picks the path, taking the saved state's path when resuming.
 * Multipart paths open or resume through openMultipart, then workers share a PartPool, send
 * missing parts through sendPart and putObject, and completeParts finishes. Each PUT's PutEstimate
 * and the context's shared PutRate drive progress, which Progress reports only on change.
 */
#include "core/uploads/storage_upload.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/api/answer.h"
#include "core/media/attachment_sealing.h"
#include "core/media/media_texts.h"
#include "core/primitives/base64.h"
#include "core/runtime/deferred.h"
#include "core/uploads/upload_answers.h"
#include "core/uploads/upload_errors.h"

namespace velna::core {

namespace {

// Hashing reads the plaintext 1048576 bytes at a time, so no more than one step is held for the
// digest.
constexpr std::uint64_t kHashStep = 1048576;

// A byte-for-byte copy, because transport bodies and sizes here are strings.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes each byte as two lower-case digits, high nibble first; for example, 0xa5 becomes "a5".
std::string hexOf(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Progress from 0 to 1, told only when it changes.
class Progress {
 public:
  // last_ starts at -1, so the first report, even 0, always goes through.
  explicit Progress(std::function<void(double)> report) : report_(std::move(report)) {}
  void operator()(double value) {
    // A repeated value is dropped, so many transport callbacks with the same figure report once.
    if (value == last_) return;
    last_ = value;
    report_(value);
  }

 private:
  std::function<void(double)> report_;
  double last_ = -1;
};

// Throws UnreadableResponse when the answer is empty, is not an object, lacks the field, or holds
// a non-string there. The reference points into the answer, so callers copy it while the answer
// lives.
const std::string& textOf(const Answer& answer, const char* name) {
  if (!answer || !answer->is_object() || !answer->contains(name) || !(*answer)[name].is_string()) {
    throw UnreadableResponse();
  }
  return (*answer)[name].get_ref<const std::string&>();
}

// One PUT, its progress kept in `estimate`; `changed` is called whenever the
// transport tells how far it got.
Task<void> putObject(UploadContext& context, std::string url, std::string body, bool single, PutEstimate& estimate,
                     std::function<void()> changed) {
  TransportRequest request;
  request.method = "PUT";
  request.url = std::move(url);
  // Only the single PUT sends a content type; part PUTs go without one.
  if (single) request.headers = {{"content-type", "application/octet-stream"}};
  request.body = std::move(body);
  request.signal = context.cancel;
  // Called only while this call awaits the answer.
  request.onSent = [&estimate, changed = std::move(changed)](std::uint64_t bytes) {
    estimate.seen(bytes);
    changed();
  };
  Task<TransportResponse> putting = context.storage->fetch(std::move(request));
  TransportResponse response;
  try {
    // Cancellation becomes UploadCancelled. A transport failure resets the shared rate and is
    // rethrown as a TransportError with the interrupted text.
    response = co_await putting;
  } catch (const Cancelled&) {
    throw UploadCancelled();
  } catch (const TransportError&) {
    estimate.failed();
    // Still a transport failure, so the slow-connection rule applies to it.
    throw TransportError(std::string(media_texts::kInterrupted));
  }
  // A non-success status also resets the shared rate, and carries the status in StorageRefused so
  // sendPart can tell a 403 apart.
  if (!isSuccess(response.status)) {
    estimate.failed();
    throw StorageRefused(response.status);
  }
  // Only a successful PUT teaches the rate, using the time since this estimate was made.
  estimate.finished(PutEstimate::Clock::now());
}

// The lower-case hex SHA-256 of the plaintext, read a step at a time.
Task<std::string> plainDigest(PlainReader& read, std::uint64_t size, const CancellationToken& cancel) {
  Sha256Stream digest;
  // For example, 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB. A size of 0 reads nothing and gives
  // the digest of no input. Cancellation is checked before each read.
  for (std::uint64_t offset = 0; offset < size; offset += kHashStep) {
    cancel.throwIfCancelled();
    Task<Bytes> reading = read(offset, std::min(kHashStep, size - offset));
    const Bytes piece = co_await reading;
    digest.update(piece);
  }
  co_return hexOf(digest.finish());
}

Task<UploadedObject> uploadSingle(UploadContext& context, const UploadTarget& target, std::uint64_t size,
                                  PlainReader& read) {
  // The whole file is read and sealed in memory. A fresh seal is made each time, and no state is
  // saved, so this path cannot resume.
  Progress progress(context.progress);
  progress(0);
  Task<Bytes> reading = read(0, size);
  const Bytes plain = co_await reading;
  const FileSeal seal = FileSeal::fresh();
  const std::string stored = asText(sealWholeFile(seal, plain));
  const Arg purpose = target.purpose ? Arg(Json(*target.purpose)) : std::nullopt;
  // The upload is created for the sealed size, not the plaintext size.
  Task<Answer> creating = context.api->createUpload(target.chatId, static_cast<std::int64_t>(stored.size()), purpose,
                                                    RequestOptions{.signal = context.cancel});
  const Answer created = co_await creating;
  const std::string url = textOf(created, "url");
  const std::string key = textOf(created, "key");
  // Each attempt gets its own estimate starting from zero. StorageRefused is not caught, so a
  // refusing status ends the upload at once.
  for (int slow = 0;;) {
    const auto started = context.now();
    PutEstimate estimate(*context.putRate, stored.size(), PutEstimate::Clock::now());
    Task<void> putting = putObject(context, url, stored, true, estimate, [&progress, &estimate, &stored] {
      progress(static_cast<double>(estimate.shown(PutEstimate::Clock::now())) / static_cast<double>(stored.size()));
    });
    try {
      co_await putting;
      break;
    } catch (const TransportError&) {
      // A quick failure is no slow connection; a slow one gets one more try.
      if (context.now() - started < kSlowAttempt) throw;
      // Only attempts that lasted at least kSlowAttempt count. A slow failure retries until
      // kSlowAttemptsAllowed of them give SlowConnection, while a quick failure is rethrown at
      // once.
      if (++slow >= kSlowAttemptsAllowed) throw SlowConnection();
    }
    // Progress drops back to 0 before the retry sends the body again.
    progress(0);
  }
  progress(1);
  // sha256 is the digest of the stored sealed bytes. Version is 3 only for version3 targets, and
  // no chunk size is given.
  co_return UploadedObject{.key = key,
                           .fileKey = base64Encode(seal.key.view()),
                           .iv = base64Encode(seal.iv),
                           .sha256 = wholeFileDigest(asBytes(stored)),
                           .version = target.version3 ? std::optional<std::int64_t>(3) : std::nullopt,
                           .chunkSize = std::nullopt};
}

// The parts of one multipart upload and the workers that send them.
struct PartPool {
  // Shared by every worker of one multipart upload and by completeParts, which reuses it to resend
  // missing parts.
  PartPool(UploadContext& uploading, std::string uploadKey, PartLayout layout, int workers,
           std::function<Task<Bytes>(std::uint64_t)> partBody, std::set<std::uint64_t> storedParts)
      : context(uploading),
        key(std::move(uploadKey)),
        parts(layout),
        concurrency(workers),
        body(std::move(partBody)),
        progress(uploading.progress),
        stored(std::move(storedParts)) {}

  UploadContext& context;
  // The multipart upload's key from the service.
  std::string key;
  PartLayout parts;
  int concurrency;
  // Called with a part number, which starts at 1.
  std::function<Task<Bytes>(std::uint64_t)> body;  // the sealed bytes of a part
  Progress progress;
  // Part numbers the service holds. It grows as parts are sent and is replaced when completeParts
  // asks again.
  std::set<std::uint64_t> stored;
  // PUT addresses by part number, merged and overwritten by each fetch.
  std::map<std::uint64_t, std::string> addresses;
  // The next part a worker takes.
  std::uint64_t next = 1;
  // The first worker failure, raised once every worker has stopped.
  std::exception_ptr failure;
  // Workers not yet finished; the last one resolves transferParts' wait.
  int running = 0;

  // Parts being sent, with what each one shows.
  std::map<std::uint64_t, PutEstimate> sending;

  // Stored parts count whole, parts in flight by what they show.
  void reportProgress() {
    // For example, with storedSize 10 MiB and 4 MiB parts, stored part 1 plus in-flight part 2
    // showing 1 MiB gives 5 MiB, which is 0.5.
    std::uint64_t bytes = 0;
    for (const std::uint64_t part : stored) bytes += parts.length(part);
    const auto now = PutEstimate::Clock::now();
    for (auto& [part, estimate] : sending) bytes += estimate.shown(now);
    // An empty layout counts as done rather than dividing by zero.
    progress(parts.storedSize == 0 ? 1.0 : static_cast<double>(bytes) / static_cast<double>(parts.storedSize));
  }
};

Task<std::set<std::uint64_t>> storedParts(UploadContext& context, std::string key) {
  Task<Answer> asking = context.api->multipartParts(key, RequestOptions{.signal = context.cancel});
  const Answer answer = co_await asking;
  co_return readStoredParts(answer);
}

// The stored parts, or nothing when the service answers one of `statuses`.
Task<std::optional<std::set<std::uint64_t>>> storedPartsUnless(UploadContext& context, std::string key,
                                                               std::vector<int> statuses) {
  // Nullopt means the service answered an ApiError whose status is in `statuses`. Any other error
  // is rethrown.
  std::optional<std::set<std::uint64_t>> parts;
  try {
    Task<std::set<std::uint64_t>> asking = storedParts(context, key);
    parts = co_await asking;
  } catch (const ApiError& error) {
    if (std::find(statuses.begin(), statuses.end(), error.status) == statuses.end()) throw;
  }
  co_return parts;
}

// Addresses of up to 20 parts not yet stored, from `first` on.
Task<void> fetchAddresses(PartPool& pool, std::uint64_t first) {
  Json wanted = Json::array();
  // Starts at `first` and skips stored parts, so a batch covers up to kAddressBatch of the parts
  // still to send.
  for (std::uint64_t part = first; part <= pool.parts.count() && wanted.size() < kAddressBatch; ++part) {
    if (!pool.stored.contains(part)) wanted.push_back(part);
  }
  Task<Answer> asking = pool.context.api->multipartUrls(pool.key, wanted, RequestOptions{.signal = pool.context.cancel});
  const Answer answer = co_await asking;
  // Only the addresses the answer holds are kept. A part missing from it is caught in sendPart
  // with kNoUploadAddress.
  for (auto& [part, url] : readPartAddresses(answer)) pool.addresses[part] = std::move(url);
}

Task<void> sendPart(PartPool& pool, std::uint64_t part, const Bytes& body) {
  UploadContext& context = pool.context;
  int slow = 0;
  for (int attempt = 0;; ++attempt) {
    const auto started = context.now();
    std::exception_ptr failed;
    int status = 0;
    try {
      // Every retry asks for fresh addresses: the last one may have expired.
      if (attempt > 0 || !pool.addresses.contains(part)) {
        Task<void> asking = fetchAddresses(pool, part);
        co_await asking;
      }
      const auto found = pool.addresses.find(part);
      if (found == pool.addresses.end()) throw UploadFailed(std::string(media_texts::kNoUploadAddress));
      // A leftover entry is removed first, because emplace does not replace an existing key. The
      // reference stays valid while other parts are added to or removed from the map.
      pool.sending.erase(part);
      PutEstimate& estimate =
          pool.sending.emplace(part, PutEstimate(*context.putRate, body.size(), PutEstimate::Clock::now())).first->second;
      Task<void> putting = putObject(context, found->second, std::string(asText(body)), false, estimate,
                                     [&pool] { pool.reportProgress(); });
      try {
        co_await putting;
      } catch (...) {
        // A failed attempt's part starts again from nothing.
        pool.sending.erase(part);
        throw;
      }
      pool.sending.erase(part);
      co_return;
    } catch (const ApiError& error) {
      // A 404 means the multipart upload is gone, so the whole upload restarts. Other statuses
      // below 500 fail at once, and 5xx answers are retried. Exception types not caught here leave
      // at once.
      if (error.status == 404) throw RestartUpload(std::string(media_texts::kExpired));
      if (error.status < 500) throw;
      failed = std::current_exception();
    } catch (const StorageRefused& refused) {
      // StorageRefused is retried at any status. Its status is kept only for the 403 rule below,
      // and stays 0 for other failures.
      status = refused.status;
      failed = std::current_exception();
    } catch (const TransportError&) {
      failed = std::current_exception();
    }
    // A 403 is an expired address, never a slow connection.
    if (status != 403 && context.now() - started >= kSlowAttempt && ++slow >= kSlowAttemptsAllowed) {
      throw SlowConnection();
    }
    // After kAttemptsPerPart attempts, the last failure is rethrown.
    if (attempt + 1 >= kAttemptsPerPart) std::rethrow_exception(failed);
    // Waits partBackoff(attempt) between attempts. Cancelling during the wait becomes
    // UploadCancelled.
    Task<void> waiting = context.wait(partBackoff(attempt), context.cancel);
    try {
      co_await waiting;
    } catch (const Cancelled&) {
      throw UploadCancelled();
    }
  }
}

// Takes parts until none is left or another worker failed: the upload fails
// then anyway, so nothing more is sent for it.
Task<void> runWorker(PartPool& pool) {
  while (!pool.failure && pool.next <= pool.parts.count()) {
    pool.context.cancel.throwIfCancelled();
    // The part is taken before any suspension, so two workers never take the same part.
    const std::uint64_t part = pool.next++;
    // Every part is built, stored or not: the chunked digest needs them all.
    Task<Bytes> building = pool.body(part);
    const Bytes body = co_await building;
    // Another worker may have failed while this part was being built.
    if (pool.failure) co_return;
    if (pool.stored.contains(part)) continue;
    Task<void> sending = sendPart(pool, part, body);
    co_await sending;
    // The part counts as stored before progress is reported, so its whole length is shown.
    pool.stored.insert(part);
    pool.reportProgress();
  }
}

// Runs min(concurrency, parts) workers over the parts; the first failure is
// raised once every worker has finished.
Task<void> transferParts(PartPool& pool) {
  // Reset so that a resend round from completeParts starts again from part 1 with no old failure.
  pool.next = 1;
  pool.failure = nullptr;
  pool.reportProgress();
  // For example, a concurrency of 4 over 2 parts runs 2 workers.
  const int workers = static_cast<int>(std::min<std::uint64_t>(pool.concurrency, pool.parts.count()));
  Deferred<bool> finished;
  pool.running = workers;
  for (int i = 0; i < workers; ++i) {
    spawn(withCaptures([&pool, finished]() mutable -> Task<void> {
      try {
        Task<void> working = runWorker(pool);
        co_await working;
      } catch (...) {
        // Only the first failure is kept; later ones are dropped.
        if (!pool.failure) pool.failure = std::current_exception();
      }
      if (--pool.running == 0) finished.resolve(true);
    }));
  }
  co_await finished;
  if (pool.failure) std::rethrow_exception(pool.failure);
}

Task<void> completeParts(PartPool& pool, bool whole) {
  UploadContext& context = pool.context;
  for (int round = 0;; ++round) {
    bool missing = false;
    try {
      // Whole-file multipart uploads send true; chunked ones send nothing.
      Task<Answer> completing = context.api->completeMultipart(pool.key, whole ? Arg(true) : std::nullopt,
                                                               RequestOptions{.signal = context.cancel});
      co_await completing;
      co_return;
    } catch (const ApiError& error) {
      if (error.status == 404) throw RestartUpload(std::string(media_texts::kExpired));
      if (error.status != 409) throw;
      // The first 409 leads to one resend round. A second 409 fails with kPartsMissing.
      if (round > 0) throw UploadFailed(std::string(media_texts::kPartsMissing));
      missing = true;
    }
    if (!missing) co_return;
    // Some parts never arrived: ask which did, and send the others again. A
    // 409 there means the upload is complete after all.
    Task<std::optional<std::set<std::uint64_t>>> asking = storedPartsUnless(context, pool.key, {409});
    std::optional<std::set<std::uint64_t>> arrived = co_await asking;
    // A 409 from the parts query means the upload is already complete, so there is nothing to
    // resend.
    if (!arrived) co_return;
    pool.stored = std::move(*arrived);
    Task<void> resending = transferParts(pool);
    co_await resending;
  }
}

// Every part sent, the upload completed, the progress full.
Task<void> sendAndComplete(PartPool& pool, bool whole) {
  Task<void> transferring = transferParts(pool);
  co_await transferring;
  Task<void> completing = completeParts(pool, whole);
  co_await completing;
  // Progress is set to full only after completion, even when every part was already stored.
  pool.progress(1);
}

// Opens the multipart upload: the parts already stored of a saved one, or a
// new one whose state is saved at once.
Task<std::set<std::uint64_t>> openMultipart(UploadContext& context, const UploadTarget& target,
                                            const PartLayout& parts, MultipartState& state, bool resuming) {
  if (resuming) {
    // For a saved upload, a 404 or 409 from the parts query means it can no longer go on, so it
    // restarts.
    Task<std::optional<std::set<std::uint64_t>>> asking = storedPartsUnless(context, state.key, {404, 409});
    std::optional<std::set<std::uint64_t>> stored = co_await asking;
    if (!stored) throw RestartUpload(std::string(media_texts::kExpired));
    co_return std::move(*stored);
  }
  const Arg purpose = target.purpose ? Arg(Json(*target.purpose)) : std::nullopt;
  Task<Answer> starting =
      context.api->startMultipart(target.chatId, static_cast<std::int64_t>(parts.storedSize),
                                  static_cast<std::int64_t>(parts.partSize), purpose, RequestOptions{.signal = context.cancel});
  const Answer started = co_await starting;
  state.key = textOf(started, "key");
  const Json& answer = *started;
  // The service must split the file the same way the layout does, or part numbers and lengths
  // would not match.
  if (!answer.contains("parts") || !answer.contains("part_size") || answer["parts"] != parts.count() ||
      answer["part_size"] != parts.partSize) {
    throw UploadFailed(std::string(media_texts::kSplitDifferently));
  }
  // Saved once the key is known and before any part is sent, so a later run can resume this
  // upload.
  context.saveState(state);
  co_return std::set<std::uint64_t>();
}

// A saved upload of another file cannot go on.
Task<void> checkSameFile(UploadContext& context, const MultipartState& saved, std::uint64_t size,
                         const std::string& digest) {
  // Same size and same plaintext digest let the saved upload go on. Otherwise it is aborted, any
  // failure to abort is ignored, and the upload restarts with kFileChanged.
  if (saved.size == size && saved.plainSha256 == digest) co_return;
  try {
    Task<Answer> aborting = context.api->abortMultipart(saved.key);
    co_await aborting;
  } catch (const std::exception&) {
    // The service drops an unfinished upload on its own in time.
  }
  throw RestartUpload(std::string(media_texts::kFileChanged));
}

bool plausible(const MultipartState& saved) {
  // A whole-file state needs a part size in [1, kFileSizeLimit]. A chunked state needs its chunk
  // size and chunks per part within their bounds.
  if (saved.wholePartSize) return *saved.wholePartSize >= 1 && *saved.wholePartSize <= kFileSizeLimit;
  return saved.chunkSize >= kMinChunkSize && saved.chunkSize <= kMaxChunkSize && saved.chunksPerPart >= 1 &&
         saved.chunksPerPart <= kMaxChunksPerPart;
}

FileSeal sealOf(const std::optional<MultipartState>& saved) {
  // Without a saved state the seal is fresh. Otherwise the saved key and iv are decoded, and a
  // decode failure or a restore refusal becomes UploadFailed.
  if (!saved) return FileSeal::fresh();
  const auto key = base64Decode(saved->fileKey);
  const auto iv = base64Decode(saved->iv);
  if (!key || !iv) throw UploadFailed(std::string(media_texts::kBadSavedKey));
  try {
    return FileSeal::restore(key->view(), iv->view());
  } catch (const std::invalid_argument& error) {
    throw UploadFailed(error.what());
  }
}

Task<UploadedObject> uploadChunked(UploadContext& context, const UploadTarget& target, std::uint64_t size,
                                   PlainReader& read, std::optional<MultipartState> saved) {
  // The whole plaintext is hashed first so that a saved state can be matched to this file before
  // anything is sent.
  Task<std::string> hashing = plainDigest(read, size, context.cancel);
  const std::string digest = co_await hashing;
  if (saved) {
    Task<void> checking = checkSameFile(context, *saved, size, digest);
    co_await checking;
  }
  // A saved layout wins, so parts line up with those the service already holds.
  const std::uint64_t chunkSize = saved ? saved->chunkSize : context.chunkSize;
  const std::uint64_t chunksPerPart = saved ? saved->chunksPerPart : kChunksPerPart;
  auto sealer = std::make_shared<ChunkedPartSealer>(sealOf(saved), ChunkLayout{size, chunkSize}, chunksPerPart);
  MultipartState state;
  if (saved) {
    state = *saved;
  } else {
    state.fileKey = base64Encode(sealer->seal().key.view());
    state.iv = base64Encode(sealer->seal().iv);
    state.chunkSize = chunkSize;
    state.chunksPerPart = chunksPerPart;
    state.size = size;
    state.plainSha256 = digest;
  }
  Task<std::set<std::uint64_t>> opening = openMultipart(context, target, sealer->parts(), state, saved.has_value());
  std::set<std::uint64_t> stored = co_await opening;
  PartPool pool(
      context, state.key, sealer->parts(), kPartConcurrency,
      [sealer, &read](std::uint64_t part) -> Task<Bytes> {
        Task<Bytes> reading = read(sealer->plainOffset(part), sealer->plainLength(part));
        const Bytes plain = co_await reading;
        co_return sealer->sealPart(part, plain);
      },
      std::move(stored));
  Task<void> sending = sendAndComplete(pool, false);
  co_await sending;
  // The digest comes from the sealer after every part was built. The version is 3 for version3
  // targets and 2 otherwise.
  co_return UploadedObject{.key = state.key,
                           .fileKey = state.fileKey,
                           .iv = state.iv,
                           .sha256 = sealer->digest(),
                           .version = target.version3 ? 3 : 2,
                           .chunkSize = static_cast<std::int64_t>(chunkSize)};
}

Task<UploadedObject> uploadWholeMultipart(UploadContext& context, const UploadTarget& target, std::uint64_t size,
                                          PlainReader& read, std::optional<MultipartState> saved) {
  // This path reads and seals the whole file in memory, then cuts parts from the sealed bytes.
  Task<Bytes> reading = read(0, size);
  const Bytes plain = co_await reading;
  const std::string digest = hexOf(sha256(plain));
  if (saved) {
    Task<void> checking = checkSameFile(context, *saved, size, digest);
    co_await checking;
  }
  const FileSeal seal = sealOf(saved);
  auto object = std::make_shared<const Bytes>(sealWholeFile(seal, plain));
  // The part size comes from the saved state when there is one, so parts match those already
  // stored.
  const PartLayout parts = wholeFileParts(size, saved && saved->wholePartSize ? *saved->wholePartSize : kWholePartSize);
  MultipartState state;
  if (saved) {
    state = *saved;
  } else {
    state.fileKey = base64Encode(seal.key.view());
    state.iv = base64Encode(seal.iv);
    state.size = size;
    state.plainSha256 = digest;
    state.wholePartSize = parts.partSize;
  }
  Task<std::set<std::uint64_t>> opening = openMultipart(context, target, parts, state, saved.has_value());
  std::set<std::uint64_t> stored = co_await opening;
  PartPool pool(
      context, state.key, parts, 1,
      [object, parts](std::uint64_t part) -> Task<Bytes> {
        // Copies this part's slice of the sealed object, which the shared pointer keeps alive for
        // every part.
        const auto first = object->begin() + static_cast<std::ptrdiff_t>(parts.offset(part));
        co_return Bytes(first, first + static_cast<std::ptrdiff_t>(parts.length(part)));
      },
      std::move(stored));
  Task<void> sending = sendAndComplete(pool, true);
  co_await sending;
  co_return UploadedObject{.key = state.key,
                           .fileKey = state.fileKey,
                           .iv = state.iv,
                           .sha256 = wholeFileDigest(*object),
                           .version = target.version3 ? std::optional<std::int64_t>(3) : std::nullopt,
                           .chunkSize = std::nullopt};
}

// The upload by choosePath's path, or by the one a saved upload started on.
Task<UploadedObject> uploadByPath(UploadContext& context, const UploadTarget& target, std::uint64_t size,
                                  PlainReader& read, std::optional<MultipartState> saved) {
  // A saved state decides the path: a whole part size means whole-file multipart, and anything
  // else means chunked. A resumed upload therefore never takes the single path.
  const UploadPath path = saved ? (saved->wholePartSize ? UploadPath::WholeMultipart : UploadPath::ChunkedMultipart)
                                : choosePath(target.kind, size);
  if (path == UploadPath::Single) return uploadSingle(context, target, size, read);
  if (path == UploadPath::WholeMultipart) return uploadWholeMultipart(context, target, size, read, std::move(saved));
  return uploadChunked(context, target, size, read, std::move(saved));
}

}  // namespace

Milliseconds partBackoff(int attempt) {
  // Doubles from 500 ms and caps at 8000. Attempts 0 to 4 give 500, 1000, 2000, 4000 and 8000, and
  // attempt 5 would give 16000 but is capped to 8000.
  return Milliseconds(std::min<std::int64_t>(8000, std::int64_t{500} << std::min(attempt, 5)));
}

Task<UploadedObject> uploadFile(UploadContext& context, UploadTarget target, std::uint64_t size, PlainReader read,
                                std::optional<MultipartState> saved) {
  // The size is checked before any read or service call.
  if (size > kFileSizeLimit) throw FileTooLarge();
  // A saved state that no upload could have written starts afresh.
  if (saved && !plausible(*saved)) throw RestartUpload(std::string(media_texts::kExpired));
  Task<UploadedObject> uploading = uploadByPath(context, target, size, read, std::move(saved));
  UploadedObject object;
  try {
    // Any Cancelled from a path becomes UploadCancelled here, whichever call or read was
    // cancelled.
    object = co_await uploading;
  } catch (const Cancelled&) {
    // A service call or a read called off: one way of saying so.
    throw UploadCancelled();
  }
  co_return object;
}

}  // namespace velna::core
