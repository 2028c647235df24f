// The upload queue: attachments on their way out, kept in the sealed store
// with their bytes in the upload spool, so they survive a restart. Two
// items upload at once; a finished one is handed to the outbox only when
// every earlier item of its conversation has gone, so a conversation
// receives its attachments in the order they were added.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/runtime/cancellation.h"
#include "core/runtime/deferred.h"
#include "core/runtime/task.h"
#include "core/spool/spool_store.h"
#include "core/store/sealed_store.h"
#include "core/uploads/upload_item.h"

namespace velna::core {

inline constexpr int kQueueConcurrency = 2;
// How many times a failed run is retried on its own before the item fails
// and waits for the user.
inline constexpr int kAutomaticRetries = 1;
// Wait before running a re-queued item again: min(60 s, 2 s × 2^n).
Milliseconds itemRetryDelay(int n);

// An item as a conversation shows it while it is on its way.
struct UploadView {
  UploadItem item;
  double progress = 0;
  bool delivering = false;  // handed to the outbox, whose echo shows it now
};

struct UploadQueueDeps {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<Transport> storage;  // storage PUTs, without the service's token
  SealedStore store;
  std::shared_ptr<SpoolStore> spool;  // sealed, per account
  // Hands the message to the outbox; raises when it could not be queued.
  std::function<Task<void>(const UploadItem&)> deliver;
  // True while the device is offline (failures then do not count).
  std::function<bool()> offline = [] { return false; };
  std::function<Task<void>(Milliseconds, CancellationToken)> wait;
  std::function<std::string()> now;  // ISO time of new items
  int automaticRetries = kAutomaticRetries;
  UploadContext uploads;  // defaults for every run (clock, chunk size)
};

class UploadQueue : public std::enable_shared_from_this<UploadQueue> {
 public:
  using Listener = std::function<void()>;

  static std::shared_ptr<UploadQueue> create(UploadQueueDeps deps);
  UploadQueue(const UploadQueue&) = delete;
  UploadQueue& operator=(const UploadQueue&) = delete;

  // Loads the stored items (an interrupted run goes back to the queue, an
  // item whose bytes are gone fails), deletes spool entries no item names,
  // and starts the queue. Once; later calls wait for the first.
  Task<void> start();
  // A new item whose bytes are already in the spool under its id: the
  // caller says what the message says (chat, thread root, kind, meta, size,
  // caption, …); the queue sets its order, time and state. Raises
  // FileTooLarge above 2 GiB. Answers once the item is stored.
  Task<void> add(UploadItem item);
  // Stops the item's run, forgets it and its bytes, and abandons its
  // multipart upload at the service. False when it is being delivered.
  Task<bool> cancel(std::string id);
  // A failed item goes back to the queue (or fails again when its bytes
  // are gone).
  Task<void> retry(std::string id);
  // A failed item that was never uploaded takes new bytes (already in the
  // spool under `id`) and a new descriptor, and is queued again.
  Task<void> replaceFile(std::string id, std::uint64_t size, MediaDescriptor meta);
  // Clears every wait and runs what can run.
  void wake();
  void stop();

  std::vector<UploadView> list() const;
  std::optional<UploadView> get(const std::string& id) const;
  // Called after every change, on the core loop.
  std::function<void()> subscribe(Listener listener);
  // Resolves once the item is handed to the outbox (at once for an id the
  // queue does not hold); raises its failure text when it fails or has
  // failed, UploadCancelled when it is cancelled meanwhile.
  Task<void> whenSent(std::string id);
  // Resolves once every store and spool write started so far has ended
  // (before the store or the program goes away).
  Task<void> writesSettled();
  // Resolves once nothing runs, waits or is left to deliver, and every
  // store write has ended.
  Task<void> whenIdle();

  struct Running;

 private:
  explicit UploadQueue(UploadQueueDeps deps);

  void pump();
  Task<void> run(std::string id);
  Task<void> deliverReady();
  void failed(const std::string& id, std::string message, std::optional<std::string> code);
  void retryLater(const std::string& id, const std::exception_ptr& error);
  // Saves the item as it is now; failures are ignored (it is saved again on
  // its next change).
  void save(const std::string& id);
  void forget(const std::string& id);
  // Store and spool writes run behind the queue; whenIdle waits for them.
  void background(Task<void> write);
  void changed();
  void armTimer();
  void settleWaiters(const std::string& id, std::exception_ptr failure);
  // Something runs, waits or is left to deliver.
  bool busy() const;

  UploadQueueDeps deps_;
  std::map<std::string, UploadView> items_;
  std::map<std::string, std::chrono::steady_clock::time_point> notBefore_;
  std::map<std::string, CancellationSource> runs_;
  std::set<std::string> delivering_;
  std::set<std::string> adding_;
  std::size_t pendingWrites_ = 0;
  std::map<std::string, std::vector<Deferred<bool>>> sentWaiters_;
  std::vector<Signal> idleWaiters_;
  std::vector<Signal> settledWaiters_;
  std::map<std::size_t, Listener> listeners_;
  std::size_t lastListener_ = 0;
  std::int64_t nextOrder_ = 1;
  std::optional<Signal> started_;
  bool starting_ = false;
  bool stopped_ = false;
  bool deliveringNow_ = false;
  bool deliverAgain_ = false;
  CancellationSource timer_;
};

}  // namespace velna::core
