/*
 * Runs the persistent upload queue. Items are loaded from the sealed store by start, wait as
 * Queued, and upload in add order with at most kQueueConcurrency runs at once; a finished run
 * moves its item to Sending with the finished descriptor. deliverReady then hands an item to
 * deliver only when it is the earliest unfailed item of its conversation, and afterwards removes
 * the stored item and its spool bytes. pump is the scheduler: it starts runs, re-arms the single
 * timer for the earliest retry wait and triggers delivery, and it does nothing until start has
 * resolved. State changes are persisted through save, which writes in the background, and
 * announced through changed, which also releases idle waiters. whenSent waiters are settled when
 * an item is delivered, fails or is cancelled.
 */
#include "core/uploads/upload_queue.h"

#include <algorithm>

#include "core/api/answer.h"
#include "core/media/attachment_sealing.h"
#include "core/media/media_texts.h"
#include "core/media/upload_layout.h"
#include "core/runtime/timers.h"
#include "core/uploads/upload_errors.h"

namespace velna::core {

namespace {

using Clock = std::chrono::steady_clock;

// Chat id and thread root joined by a newline identify a conversation; deliverReady gates delivery
// on this key.
std::string conversationOf(const UploadItem& item) { return item.chatId + '\n' + item.threadRoot; }

// start compares each stored key with this, so an item found under any other key is ignored.
std::string storeKey(const std::string& id) { return std::string(kUploadKeyPrefix) + id; }

// Copies the prepared meta and overlays the storage fields from the upload; the size comes from
// the item, converted to the descriptor's double.
MediaDescriptor finished(const UploadItem& item, const UploadedObject& object) {
  MediaDescriptor ref = item.meta;
  ref.key = object.key;
  ref.fileKey = object.fileKey;
  ref.iv = object.iv;
  ref.sha256 = object.sha256;
  ref.size = static_cast<double>(item.size);
  ref.version = object.version;
  ref.chunkSize = object.chunkSize;
  return ref;
}

// Rethrows only to reach the text; an exception not derived from std::exception gives an empty
// string, which callers replace with a fixed text.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return {};
  }
}

// Failures that count whatever the connection: the service or storage
// answered.
bool answered(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError&) {
    return true;
  } catch (const StorageRefused&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

// n is clamped to 0..5, giving 2 s, 4 s, 8 s, 16 s, 32 s, then 60 s: for n = 5, 2000 << 5 = 64000,
// which is capped at 60000. A negative n gives 2 s.
Milliseconds itemRetryDelay(int n) {
  const int exponent = std::clamp(n, 0, 5);
  return Milliseconds(std::min<std::int64_t>(60000, std::int64_t{2000} << exponent));
}

// The constructor is private, so every queue is owned by a shared_ptr and shared_from_this works
// inside its coroutines.
std::shared_ptr<UploadQueue> UploadQueue::create(UploadQueueDeps deps) {
  return std::shared_ptr<UploadQueue>(new UploadQueue(std::move(deps)));
}

UploadQueue::UploadQueue(UploadQueueDeps deps) : deps_(std::move(deps)) {
  // automaticRetries is raised to at least 1, so retryLater fails an item after at most that many
  // counted attempts.
  if (!deps_.wait) deps_.wait = sleepFor;
  deps_.automaticRetries = std::max(1, deps_.automaticRetries);
}

Task<void> UploadQueue::start() {
  // started_ is set before the first await, so a concurrent call waits on the same signal instead
  // of loading a second time.
  if (started_) {
    co_await *started_;
    co_return;
  }
  started_.emplace();
  // Keeps the queue alive across the awaits below; other coroutines take the same guard.
  auto self = shared_from_this();
  try {
    Task<std::vector<std::string>> listing = deps_.store.keys(std::string(kUploadKeyPrefix));
    const std::vector<std::string> keys = co_await listing;
    Task<std::vector<std::string>> spooled = deps_.spool->ids();
    const std::vector<std::string> spoolIds = co_await spooled;
    const std::set<std::string> inSpool(spoolIds.begin(), spoolIds.end());
    for (const std::string& key : keys) {
      Task<std::optional<Value>> reading = deps_.store.get(key);
      const std::optional<Value> value = co_await reading;
      std::optional<UploadItem> item = value ? readUploadItem(*value) : std::nullopt;
      // Unreadable values and items whose id does not match their key are skipped, and they are
      // left in the store.
      if (!item || storeKey(item->id) != key) continue;
      // A run cut off by a restart resumes: an item that finished uploading goes back to Sending,
      // and an unfinished one goes back to Queued.
      if (item->status == UploadStatus::Uploading || item->status == UploadStatus::Sending) {
        item->status = item->ref ? UploadStatus::Sending : UploadStatus::Queued;
      }
      // Without a finished descriptor the bytes are still needed; if the spool has lost them, the
      // item fails at once with missing_file.
      if (!item->ref && !inSpool.contains(item->id)) {
        item->status = UploadStatus::Failed;
        item->error = std::string(media_texts::kMissingFile);
        item->errorCode = "missing_file";
      }
      // New items get an order after every loaded item.
      nextOrder_ = std::max(nextOrder_, item->order + 1);
      const std::string id = item->id;
      items_[id] = UploadView{std::move(*item), 0, false};
    }
    // Spool entries that no item names are deleted, except ids an add is waiting on, because those
    // items are not stored yet.
    for (const std::string& id : spoolIds) {
      if (items_.contains(id) || adding_.contains(id)) continue;
      Task<void> removing = deps_.spool->remove(id);
      co_await removing;
    }
  } catch (...) {
    // An unreadable store leaves the queue empty but usable.
  }
  // Resolved even when loading threw, so waiting callers and pump can proceed with whatever was
  // loaded.
  started_->resolve({});
  changed();
  pump();
}

Task<void> UploadQueue::add(UploadItem item) {
  // Checked before start, so an oversized file never reaches the queue.
  if (item.size > kFileSizeLimit) throw FileTooLarge();
  // The first add may start the queue, which must not take these bytes
  // for ones no item names.
  adding_.insert(item.id);
  Task<void> starting = start();
  co_await starting;
  adding_.erase(item.id);
  item.order = nextOrder_++;
  item.createdAt = deps_.now ? deps_.now() : std::string();
  item.status = UploadStatus::Queued;
  item.attempts = 0;
  item.persisted = true;
  item.chunked.reset();
  item.ref.reset();
  item.error.reset();
  item.errorCode.reset();
  if (item.kind != MediaKind::Voice) item.transcript.reset();
  const std::string id = item.id;
  // The item is stored before it enters items_, so pump never runs an item a restart would lose;
  // if the write throws, add raises and the item is not queued.
  Task<void> storing = deps_.store.set(storeKey(id), uploadItemValue(item));
  co_await storing;
  items_[id] = UploadView{std::move(item), 0, false};
  changed();
  pump();
}

void UploadQueue::pump() {
  // Nothing is scheduled before start resolves or after stop.
  if (stopped_ || !started_ || !started_->settled()) return;
  const auto now = Clock::now();
  std::vector<const UploadView*> queued;
  for (const auto& [id, view] : items_) {
    if (view.item.status == UploadStatus::Queued && !runs_.contains(id)) queued.push_back(&view);
  }
  // Lowest order first, so earlier additions take free slots first.
  std::sort(queued.begin(), queued.end(), [](auto* a, auto* b) { return a->item.order < b->item.order; });
  for (const UploadView* view : queued) {
    // At most kQueueConcurrency runs at once; an item still in its retry wait is skipped without
    // blocking the items behind it.
    if (runs_.size() >= static_cast<std::size_t>(kQueueConcurrency)) break;
    const auto wait = notBefore_.find(view->item.id);
    if (wait != notBefore_.end() && wait->second > now) continue;
    notBefore_.erase(view->item.id);
    const std::string id = view->item.id;
    // The run entry exists before spawn, so run can read its token and the next pump counts the
    // slot as taken.
    runs_.emplace(id, CancellationSource());
    spawn(run(id));
  }
  // Every pump re-arms the timer and tries delivery, since any change may have made an item ready.
  armTimer();
  spawn(deliverReady());
}

void UploadQueue::armTimer() {
  // Only one timer exists: the previous sleep is cancelled, and a new one is set for the earliest
  // wait, if any.
  timer_.cancel();
  timer_ = CancellationSource();
  std::optional<Clock::time_point> earliest;
  for (const auto& [id, at] : notBefore_) {
    if (!earliest || at < *earliest) earliest = at;
  }
  if (!earliest || stopped_) return;
  const auto delay = std::chrono::duration_cast<Milliseconds>(*earliest - Clock::now());
  // Holds only a weak pointer, so a pending sleep does not keep the queue alive.
  auto sleeping = [](std::weak_ptr<UploadQueue> queue, Task<void> waiting) -> Task<void> {
    co_await waiting;
    if (auto self = queue.lock()) self->pump();
  };
  // A wait that is already due sleeps for zero.
  spawn(sleeping(weak_from_this(), deps_.wait(std::max(delay, Milliseconds(0)), timer_.token())));
}

Task<void> UploadQueue::run(std::string id) {
  auto self = shared_from_this();
  const CancellationToken cancel = runs_.at(id).token();
  UploadView& started = items_.at(id);
  // Saved as Uploading before any work; after a restart, start turns this back into Queued.
  started.item.status = UploadStatus::Uploading;
  started.progress = 0;
  save(id);
  changed();
  std::exception_ptr failure;
  try {
    Task<std::shared_ptr<FileSource>> opening = deps_.spool->open(id);
    std::shared_ptr<FileSource> source = co_await opening;
    // A cancel during the open ends up in the catch below, where the cancelled token stops any
    // change to the item.
    cancel.throwIfCancelled();
    // Missing bytes fail the item without any retry.
    if (!source) {
      runs_.erase(id);
      failed(id, std::string(media_texts::kMissingFile), "missing_file");
      pump();
      co_return;
    }
    // Per-run copy of the defaults, filled in with this run's clients, token and callbacks.
    UploadContext context = deps_.uploads;
    context.api = deps_.api;
    context.storage = deps_.storage;
    context.cancel = cancel;
    std::weak_ptr<UploadQueue> weak = self;
    // The callbacks hold weak pointers and re-check the id, because they can outlive a cancelled
    // or forgotten item.
    context.progress = [weak, id](double value) {
      auto queue = weak.lock();
      if (!queue || !queue->items_.contains(id)) return;
      queue->items_.at(id).progress = value;
      queue->changed();
    };
    // Each multipart checkpoint is saved on the item, so a later run is given it through
    // item.chunked.
    context.saveState = [weak, id](const MultipartState& state) {
      auto queue = weak.lock();
      if (!queue || !queue->items_.contains(id)) return;
      queue->items_.at(id).item.chunked = state;
      queue->save(id);
    };
    const UploadItem& item = items_.at(id).item;
    UploadTarget target{item.chatId, std::string(mediaKindName(item.kind)), item.purpose, item.meta.version == 3};
    // The reader captures the source, so the spooled file stays open for as long as the upload
    // holds the reader.
    PlainReader read = [source](std::uint64_t offset, std::uint64_t length) { return source->read(offset, offset + length); };
    Task<UploadedObject> uploading = uploadFile(context, std::move(target), item.size, std::move(read), item.chunked);
    const UploadedObject object = co_await uploading;
    // The slot is freed before the result is applied, so the pump below can start the next item.
    runs_.erase(id);
    // The item may have been removed while uploading; the result is then dropped.
    if (!items_.contains(id)) co_return;
    UploadView& done = items_.at(id);
    done.item.ref = finished(done.item, object);
    done.item.status = UploadStatus::Sending;
    // attempts restarts at 0 for the delivery stage, and the checkpoint is dropped because the
    // upload is complete.
    done.item.attempts = 0;
    done.item.chunked.reset();
    done.progress = 1;
    save(id);
    changed();
    pump();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  runs_.erase(id);
  // After stop, removal or cancellation, the failure is dropped without touching the item.
  if (stopped_ || !items_.contains(id) || cancel.cancelled()) co_return;
  try {
    // Cancellation errors change nothing, and RestartUpload requeues at once. A slow connection
    // while online, an oversized file, a 402 with a code, and other 4xx except 408 and 429 fail
    // the item; everything else goes to retryLater.
    std::rethrow_exception(failure);
  } catch (const UploadCancelled&) {
  } catch (const Cancelled&) {
  } catch (const RestartUpload&) {
    // Starting again is no failure of the item: it is queued again at once.
    UploadView& view = items_.at(id);
    view.item.chunked.reset();
    view.item.status = UploadStatus::Queued;
    view.progress = 0;
    save(id);
    changed();
  } catch (const SlowConnection& slow) {
    // While offline, a slow connection is handled like a lost one, not as a final failure.
    if (deps_.offline()) {
      retryLater(id, failure);
    } else {
      failed(id, slow.what(), "slow_connection");
    }
  } catch (const FileTooLarge& large) {
    failed(id, large.what(), "too_large");
  } catch (const ApiError& error) {
    // A 402 keeps its code as errorCode; a 404 fails without a code, while 408, 429 and 5xx are
    // retried.
    if (error.status == 402 && error.code) {
      failed(id, error.detail, error.code);
    } else if (error.status >= 400 && error.status <= 499 && error.status != 408 && error.status != 429) {
      failed(id, error.detail, std::nullopt);
    } else {
      retryLater(id, failure);
    }
  } catch (...) {
    retryLater(id, failure);
  }
  pump();
}

void UploadQueue::retryLater(const std::string& id, const std::exception_ptr& error) {
  UploadView& view = items_.at(id);
  UploadItem& item = view.item;
  view.progress = 0;
  // An offline failure that neither the service nor storage answered waits without counting:
  // attempts is unchanged, and the delay uses attempts − 1, clamped to 0.
  if (!answered(error) && deps_.offline()) {
    item.status = UploadStatus::Queued;
    notBefore_[id] = Clock::now() + itemRetryDelay(std::max(0, item.attempts - 1));
    save(id);
    changed();
    return;
  }
  // A counted failure: with automaticRetries = 3, attempts 1 and 2 requeue after 2 s and 4 s, and
  // attempt 3 fails the item.
  item.attempts += 1;
  if (item.attempts >= deps_.automaticRetries) {
    const std::string message = messageOf(error);
    // An empty exception text is replaced by a fixed message, so the item is not left with an
    // empty error.
    failed(id, message.empty() ? std::string(media_texts::kDidNotFinish) : message, std::nullopt);
    return;
  }
  item.status = UploadStatus::Queued;
  notBefore_[id] = Clock::now() + itemRetryDelay(item.attempts - 1);
  save(id);
  changed();
}

// The retry wait is cleared and the item stays Failed until retry or replaceFile; whenSent waiters
// are rejected with the message.
void UploadQueue::failed(const std::string& id, std::string message, std::optional<std::string> code) {
  UploadItem& item = items_.at(id).item;
  item.status = UploadStatus::Failed;
  item.error = std::move(message);
  item.errorCode = std::move(code);
  notBefore_.erase(id);
  save(id);
  changed();
  settleWaiters(id, std::make_exception_ptr(UploadFailed(*item.error)));
}

// A call made while a pass is running only sets deliverAgain_; the running loop repeats until a
// pass finds nothing new.
Task<void> UploadQueue::deliverReady() {
  if (deliveringNow_) {
    deliverAgain_ = true;
    co_return;
  }
  auto self = shared_from_this();
  deliveringNow_ = true;
  do {
    deliverAgain_ = false;
    // The first unfailed item of each conversation takes that conversation's slot, so a later item
    // cannot overtake an earlier one still uploading, while failed items do not block those behind
    // them. Example: if item 1 is Uploading and item 2 is Sending in the same chat, item 2 waits
    // until item 1 is sent or fails.
    std::vector<const UploadView*> ordered;
    for (const auto& [id, view] : items_) ordered.push_back(&view);
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->item.order < b->item.order; });
    std::set<std::string> waiting;
    std::vector<std::string> ready;
    for (const UploadView* view : ordered) {
      if (view->item.status == UploadStatus::Failed) continue;
      if (!waiting.insert(conversationOf(view->item)).second) continue;
      if (view->item.status == UploadStatus::Sending && view->item.ref) ready.push_back(view->item.id);
    }
    for (const std::string& id : ready) {
      // Deliveries run one after another and are awaited, so stop can happen in between; hence the
      // re-check.
      if (stopped_ || !items_.contains(id)) continue;
      UploadView& view = items_.at(id);
      view.delivering = true;
      // While the id is in delivering_, cancel refuses the item.
      delivering_.insert(id);
      changed();
      std::exception_ptr failure;
      try {
        Task<void> delivering = deps_.deliver(view.item);
        co_await delivering;
      } catch (...) {
        failure = std::current_exception();
      }
      delivering_.erase(id);
      if (!items_.contains(id)) continue;
      if (failure) {
        items_.at(id).delivering = false;
        const std::string message = messageOf(failure);
        failed(id, message.empty() ? std::string(media_texts::kNotSent) : message, std::nullopt);
      } else {
        // Delivered: the stored item and its spool bytes are removed, and whenSent waiters
        // resolve.
        forget(id);
        settleWaiters(id, nullptr);
      }
      // Another pass follows, since the next item of this conversation may now be ready.
      deliverAgain_ = true;
    }
  } while (deliverAgain_ && !stopped_);
  deliveringNow_ = false;
  changed();
}

// An unknown id counts as cancelled, and an item being delivered cannot be cancelled. The
// multipart key is copied before forget erases the item, and the service abort comes last, so the
// local state is gone even if the abort fails.
Task<bool> UploadQueue::cancel(std::string id) {
  auto self = shared_from_this();
  const auto found = items_.find(id);
  if (found == items_.end()) co_return true;
  if (delivering_.contains(id)) co_return false;
  const std::optional<MultipartState> multipart = found->second.item.chunked;
  if (const auto run = runs_.find(id); run != runs_.end()) {
    run->second.cancel();
    runs_.erase(run);
  }
  forget(id);
  settleWaiters(id, std::make_exception_ptr(UploadCancelled()));
  // pump fills the freed slot.
  pump();
  if (multipart) {
    try {
      Task<Answer> aborting = deps_.api->abortMultipart(multipart->key);
      co_await aborting;
    } catch (...) {
      // The service drops abandoned uploads itself in time.
    }
  }
  co_return true;
}

Task<void> UploadQueue::retry(std::string id) {
  auto self = shared_from_this();
  // Only a Failed item is retried. Without a finished descriptor its spool bytes are checked
  // first, and the item is looked up again after that await, since it may have been cancelled
  // meanwhile.
  if (!items_.contains(id) || items_.at(id).item.status != UploadStatus::Failed) co_return;
  if (!items_.at(id).item.ref) {
    Task<std::shared_ptr<FileSource>> opening = deps_.spool->open(id);
    const std::shared_ptr<FileSource> source = co_await opening;
    if (!items_.contains(id)) co_return;
    if (!source) {
      failed(id, std::string(media_texts::kMissingFile), "missing_file");
      co_return;
    }
  }
  UploadItem& item = items_.at(id).item;
  // An item that finished uploading only needs delivering again; attempts restarts at 0 either
  // way.
  item.status = item.ref ? UploadStatus::Sending : UploadStatus::Queued;
  item.attempts = 0;
  item.error.reset();
  item.errorCode.reset();
  notBefore_.erase(id);
  save(id);
  changed();
  pump();
}

// Applies only to a Failed item with no finished descriptor. The old checkpoint is detached and
// the item requeued first; the old multipart upload is aborted at the service afterwards, and
// abort errors are ignored.
Task<void> UploadQueue::replaceFile(std::string id, std::uint64_t size, MediaDescriptor meta) {
  if (size > kFileSizeLimit) throw FileTooLarge();
  auto self = shared_from_this();
  if (!items_.contains(id)) co_return;
  UploadItem& item = items_.at(id).item;
  if (item.status != UploadStatus::Failed || item.ref) co_return;
  const std::optional<MultipartState> old = std::exchange(item.chunked, std::nullopt);
  item.size = size;
  item.meta = std::move(meta);
  item.status = UploadStatus::Queued;
  item.attempts = 0;
  item.error.reset();
  item.errorCode.reset();
  save(id);
  changed();
  pump();
  if (old) {
    try {
      Task<Answer> aborting = deps_.api->abortMultipart(old->key);
      co_await aborting;
    } catch (...) {
    }
  }
}

void UploadQueue::wake() {
  // Dropping every retry wait lets those items run on this pump, as far as free slots allow.
  notBefore_.clear();
  pump();
}

// Runs are cancelled and forgotten while stored items stay as they are; afterwards pump and
// armTimer do nothing.
void UploadQueue::stop() {
  stopped_ = true;
  timer_.cancel();
  for (auto& [id, run] : runs_) run.cancel();
  runs_.clear();
}

// Copies sorted in add order.
std::vector<UploadView> UploadQueue::list() const {
  std::vector<UploadView> views;
  for (const auto& [id, view] : items_) views.push_back(view);
  std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return a.item.order < b.item.order; });
  return views;
}

std::optional<UploadView> UploadQueue::get(const std::string& id) const {
  const auto found = items_.find(id);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

// The returned function unsubscribes; it holds a weak pointer, so calling it after the queue is
// gone does nothing.
std::function<void()> UploadQueue::subscribe(Listener listener) {
  const std::size_t id = ++lastListener_;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<UploadQueue> weak = weak_from_this();
  return [weak, id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

// An unknown id resolves at once, which includes an item already delivered and forgotten.
Task<void> UploadQueue::whenSent(std::string id) {
  const auto found = items_.find(id);
  if (found == items_.end()) co_return;
  if (found->second.item.status == UploadStatus::Failed) throw UploadFailed(found->second.item.error.value_or(""));
  Deferred<bool> sent;
  sentWaiters_[id].push_back(sent);
  co_await sent;
}

Task<void> UploadQueue::writesSettled() {
  if (pendingWrites_ == 0) co_return;
  Signal settled;
  settledWaiters_.push_back(settled);
  co_await settled;
}

bool UploadQueue::busy() const {
  // Any item that has not failed keeps the queue busy, so a Queued item in its retry wait keeps
  // whenIdle waiting.
  return !runs_.empty() || deliveringNow_ || pendingWrites_ > 0 || std::any_of(items_.begin(), items_.end(), [](const auto& entry) {
           return entry.second.item.status != UploadStatus::Failed;
         });
}

Task<void> UploadQueue::whenIdle() {
  if (!busy()) co_return;
  Signal idle;
  idleWaiters_.push_back(idle);
  co_await idle;
}

void UploadQueue::save(const std::string& id) {
  const auto found = items_.find(id);
  // Nothing is written for an item the queue no longer holds.
  if (found == items_.end()) return;
  background(deps_.store.set(storeKey(id), uploadItemValue(found->second.item)));
}

void UploadQueue::background(Task<void> write) {
  // pendingWrites_ counts writes in flight; when it drops to 0, writesSettled waiters resolve, and
  // changed lets whenIdle check busy again.
  ++pendingWrites_;
  auto finishing = [](std::weak_ptr<UploadQueue> queue, Task<void> work) -> Task<void> {
    try {
      co_await work;
    } catch (...) {
      // Saved again on the item's next change; removals are redone at start.
    }
    if (auto self = queue.lock()) {
      if (--self->pendingWrites_ == 0) {
        for (Signal& settled : std::exchange(self->settledWaiters_, {})) settled.resolve({});
      }
      self->changed();
    }
  };
  spawn(finishing(weak_from_this(), std::move(write)));
}

void UploadQueue::forget(const std::string& id) {
  // Removes the item from memory at once; the store and spool removals run in the background.
  items_.erase(id);
  notBefore_.erase(id);
  background(deps_.store.remove(storeKey(id)));
  background(deps_.spool->remove(id));
  changed();
}

void UploadQueue::settleWaiters(const std::string& id, std::exception_ptr failure) {
  const auto found = sentWaiters_.find(id);
  if (found == sentWaiters_.end()) return;
  // Every waiter for the id is settled the same way, then the list is dropped, so later whenSent
  // calls look at the item afresh.
  for (Deferred<bool>& waiter : found->second) {
    if (failure) {
      waiter.reject(failure);
    } else {
      waiter.resolve(true);
    }
  }
  sentWaiters_.erase(found);
}

void UploadQueue::changed() {
  // Listeners may unsubscribe while being told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
  // Idle waiters resolve only when busy() is false at the moment of some change.
  if (idleWaiters_.empty()) return;
  if (busy()) return;
  for (Signal& idle : std::exchange(idleWaiters_, {})) idle.resolve({});
}

}  // namespace velna::core
