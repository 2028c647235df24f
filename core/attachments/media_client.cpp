/*
 * Prepares, sends and receives attachments for one account by joining the spool, the upload queue,
 * the sealed media store and the outlet. Files to be sent are copied from the spool to a private
 * work file, prepared on the worker thread and put back in the spool under a new id. They are kept
 * in prepared_ until send() hands them to the queue, whose deliver callback passes them to the
 * messenger. Received media are found through the messenger's state or the queue, then streamed,
 * served whole, or written to a save target in pieces. Saves and download progress reach listeners
 * through changed(); prepared_ and these maps are touched only on the core loop.
 */
#include "core/attachments/media_client.h"

#include <algorithm>

#include "core/attachments/local_file.h"
#include "core/attachments/upload_rows.h"
#include "core/chats/client_id.h"
#include "core/content/albums.h"
#include "core/content/previews.h"
#include "core/content/validator.h"
#include "core/media/media_texts.h"
#include "core/media/upload_layout.h"
#include "core/preparation/display_copy.h"
#include "core/primitives/base64.h"
#include "core/primitives/random.h"
#include "core/runtime/timers.h"

namespace velna::core {

namespace {

// Size of each piece writeSave hands to the outlet: a 20 MiB file goes as 0–8, 8–16 and 16–20 MiB.
constexpr std::uint64_t kSavePiece = 8 * 1024 * 1024;
// Presigned addresses last an hour; a stream being played gets a fresh one
// well before.
constexpr Milliseconds kAddressRefresh{40 * 60 * 1000};
// How long a finished or failed save stays in saves() before it is dropped.
constexpr Milliseconds kSaveShown{4000};
// Prefix of page message ids that name an upload still in the queue; the rest of the id is the
// upload id.
constexpr std::string_view kLocalPrefix = "local:";
constexpr const char* kNotPrepared = "This attachment is no longer ready. Attach it again.";
constexpr const char* kNotAPicture = "Choose a photo.";
constexpr const char* kNoMedia = "This message has no file to open.";
constexpr const char* kNoOutlet = "Files cannot be shown here.";
constexpr const char* kSaveFailed = "The file could not be saved. Try again.";
constexpr const char* kSaveStopped = "Saving stopped.";
constexpr const char* kNotOnDevice = "This file is not on this device yet.";
constexpr const char* kPhotoNotShown =
    "This photo could not be shown on this device. Save it to open it in another app.";
constexpr const char* kCannotPrepare = "Velna cannot prepare files for sending on this computer.";

// Photos and videos are grouped into albums by send(); every other kind goes alone.
bool isPhotoOrVideo(MediaKind kind) { return kind == MediaKind::Photo || kind == MediaKind::Video; }

// The name offered in the save dialog; a missing or empty name falls back to the kind's word.
std::string saveNameOf(const MediaContent& content) {
  if (content.media.name && !content.media.name->empty()) return *content.media.name;
  return std::string(mediaKindWord(content.kind));
}

}  // namespace

std::shared_ptr<MediaClient> MediaClient::create(MediaClientDeps deps) {
  return std::shared_ptr<MediaClient>(new MediaClient(std::move(deps)));
}

// worker_ is declared before store_, so its executor exists when the cache is built here; with no
// cache folder the store gets no cache.
MediaClient::MediaClient(MediaClientDeps deps)
    : deps_(std::move(deps)),
      store_(deps_.api, deps_.storage,
             deps_.cacheFolder.empty() ? nullptr
                                       : std::make_shared<CiphertextCache>(deps_.cacheFolder, worker_.executor())) {
  // Held weakly so the queue's callbacks never keep the messenger alive; once it is gone, delivery
  // raises and the queue counts as online.
  std::weak_ptr<MessengerClient> messenger = deps_.messenger;
  queue_ = UploadQueue::create(UploadQueueDeps{
      .api = deps_.api,
      .storage = deps_.storage,
      .store = deps_.store,
      .spool = deps_.spool,
      .deliver = [messenger](const UploadItem& item) -> Task<void> {
        auto client = messenger.lock();
        if (!client) throw std::runtime_error(std::string(media_texts::kNotSent));
        // The upload id doubles as the message's send id, so the outbox echo can be matched to the
        // upload.
        SendOptions options{item.id, item.threadRoot, item.mentions};
        Task<SendOutcome> sending = client->send(item.chatId, mediaMessageContent(item), std::move(options));
        co_await sending;
      },
      .offline =
          [messenger] {
            auto client = messenger.lock();
            return client && client->getState()->connection == "offline";
          },
      .wait = sleepFor,
      .now = [] { return isoTime(SystemChatsClock().nowMs()); },
      .automaticRetries = kAutomaticRetries,
      .uploads = {},
  });
}

// stop() is guarded by stopped_, so an explicit stop followed by destruction runs the teardown
// once.
MediaClient::~MediaClient() { stop(); }

Task<void> MediaClient::start() {
  auto self = shared_from_this();
  std::weak_ptr<MediaClient> weak = self;
  // The weak pointer lets the queue outlive this client without calling into a destroyed object.
  unsubscribe_ = queue_->subscribe([weak] {
    if (auto client = weak.lock()) client->publishUploads();
  });
  Task<void> starting = queue_->start();
  co_await starting;
}

void MediaClient::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (unsubscribe_) unsubscribe_();
  queue_->stop();
  // Cancelling the tokens makes running saves end as stopped and ends every address refresh loop.
  for (auto& [id, cancel] : saving_) cancel.cancel();
  for (auto& [handle, refresh] : streams_) refresh.cancel();
}

void MediaClient::publishUploads() {
  if (!deps_.messenger) return;
  // Rebuilds every conversation's upload rows from the full queue each time the queue changes.
  deps_.messenger->showUploads(uploadRows(queue_->list(), deps_.messenger->getState()->me));
}

std::filesystem::path MediaClient::workFile(const std::string& id) const {
  return deps_.workFolder / (id + ".work");
}

// The spool entry is left untouched; only a temporary copy on disk is given to the preparation
// library, and that copy is removed whether preparation succeeds or not.
Task<PreparedView> MediaClient::prepare(std::string spoolId, PrepareOptions options) {
  auto self = shared_from_this();
  // No work folder means preparation has nowhere to write, so it is refused before any file is
  // read.
  if (deps_.workFolder.empty()) throw std::runtime_error(kCannotPrepare);
  Task<std::shared_ptr<FileSource>> opening = deps_.spool->open(spoolId);
  std::shared_ptr<FileSource> source = co_await opening;
  if (!source) throw std::runtime_error(std::string(media_texts::kMissingFile));
  if (source->size() > kFileSizeLimit) throw std::runtime_error(std::string(media_texts::kTooLarge));
  const std::filesystem::path input = workFile(randomUuid());
  Task<void> writing = writeToPath(source, input, worker_.executor());
  co_await writing;
  // cleanInput is true because the input is the temporary copy made just above.
  Task<PreparedView> keeping = keepPrepared(std::move(spoolId), input, std::move(options), true);
  co_return co_await keeping;
}

Task<PreparedView> MediaClient::prepareFile(std::filesystem::path path, PrepareOptions options) {
  auto self = shared_from_this();
  if (options.name.empty()) options.name = path.filename().string();
  // An empty source marks this attachment as coming from no spool entry, so send() removes nothing
  // after queueing it; the user's file is never deleted.
  Task<PreparedView> keeping = keepPrepared("", std::move(path), std::move(options), false);
  co_return co_await keeping;
}

// Failures are held until the input is cleaned up, because co_await is not allowed inside a catch
// block; the attachment is recorded in prepared_ only once everything succeeded.
Task<PreparedView> MediaClient::keepPrepared(std::string source, std::filesystem::path input, PrepareOptions options,
                                            bool cleanInput) {
  const std::filesystem::path folder = deps_.workFolder;
  std::exception_ptr failure;
  PreparedView view;
  try {
    BlockingCall preparing(worker_.executor(), [input, folder, options] {
      return prepareAttachment(input, folder, options);
    });
    const PreparedAttachment made = co_await preparing;
    view.id = randomUuid();
    view.kind = made.kind;
    view.meta = made.meta;
    Task<std::uint64_t> keeping = keepMade(view.id, made, input);
    view.size = co_await keeping;
  } catch (...) {
    failure = std::current_exception();
  }
  if (cleanInput) {
    Task<void> removing = removeWorkFile(input);
    co_await removing;
  }
  if (failure) std::rethrow_exception(failure);
  prepared_[view.id] = Prepared{view, std::move(source)};
  co_return view;
}

Task<std::uint64_t> MediaClient::keepMade(std::string id, PreparedAttachment made, std::filesystem::path input) {
  std::exception_ptr failure;
  std::uint64_t size = 0;
  try {
    // When preparation produced no output (the file needed no change), the input itself is what
    // gets stored.
    Task<std::shared_ptr<LocalFileSource>> opening = LocalFileSource::open(made.output.value_or(input), worker_.executor());
    std::shared_ptr<LocalFileSource> file = co_await opening;
    size = file->size();
    // Checked again after preparation, since the result may be larger than the file it came from.
    if (size > kFileSizeLimit) throw std::runtime_error(std::string(media_texts::kTooLarge));
    Task<bool> keeping = deps_.spool->put(id, file);
    if (!co_await keeping) throw std::runtime_error("Velna could not keep this file. Try again.");
  } catch (...) {
    failure = std::current_exception();
  }
  // The output file is removed on success and on failure alike; the input is left for the caller.
  if (made.output) {
    Task<void> removing = removeWorkFile(*made.output);
    co_await removing;
  }
  if (failure) std::rethrow_exception(failure);
  co_return size;
}

Task<void> MediaClient::removeWorkFile(std::filesystem::path path) {
  BlockingCall removing(worker_.executor(), [path] {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  });
  co_await removing;
}

Task<void> MediaClient::discard(std::string id) {
  auto self = shared_from_this();
  // Unknown or already sent ids are ignored; only the prepared entry is removed from the spool,
  // never the file it came from.
  if (prepared_.erase(id) == 0) co_return;
  Task<void> removing = deps_.spool->remove(id);
  co_await removing;
}

Task<std::vector<std::string>> MediaClient::send(std::string chatId, std::string threadRoot,
                                                 std::optional<std::string> replyTo,
                                                 std::vector<AttachmentToSend> items) {
  auto self = shared_from_this();
  // Each chosen attachment is copied with its caption into one of two lists; the first unknown id
  // raises before anything is queued.
  std::vector<std::pair<Prepared, std::optional<std::string>>> visual, files;
  for (const AttachmentToSend& item : items) {
    const auto found = prepared_.find(item.id);
    if (found == prepared_.end()) throw std::runtime_error(kNotPrepared);
    (isPhotoOrVideo(found->second.view.kind) ? visual : files).emplace_back(found->second, item.caption);
  }
  // planAlbums gets the number of visual items and a filler for random bytes, and answers one
  // optional album per item, matched by index below.
  const std::vector<std::optional<Album>> albums = planAlbums(visual.size(), [](std::span<std::uint8_t> out) {
    const Bytes random = randomBytes(out.size());
    std::copy(random.begin(), random.end(), out.begin());
  });
  std::vector<std::string> ids;
  std::set<std::string> sources;
  // Each item is dropped from prepared_ only after the queue has accepted it, so a failure part
  // way leaves the rest prepared and sendable again.
  const auto queueOne = [&](const Prepared& prepared, std::optional<std::string> caption,
                            std::optional<Album> album) -> Task<void> {
    UploadItem upload;
    upload.id = prepared.view.id;
    upload.chatId = chatId;
    upload.threadRoot = threadRoot;
    upload.kind = prepared.view.kind;
    upload.meta = prepared.view.meta;
    upload.size = prepared.view.size;
    // An empty caption is treated as no caption.
    if (caption && !caption->empty()) upload.caption = std::move(caption);
    upload.replyTo = replyTo;
    upload.album = std::move(album);
    Task<void> adding = queue_->add(std::move(upload));
    co_await adding;
    prepared_.erase(prepared.view.id);
    ids.push_back(prepared.view.id);
    if (!prepared.source.empty()) sources.insert(prepared.source);
  };
  // Visual items are queued before files, each in the order the page gave.
  for (std::size_t i = 0; i < visual.size(); ++i) {
    Task<void> adding = queueOne(visual[i].first, visual[i].second, albums[i]);
    co_await adding;
  }
  for (auto& [file, caption] : files) {
    Task<void> adding = queueOne(file, caption, std::nullopt);
    co_await adding;
  }
  // The picked files are sent; what is left of them in the spool goes,
  // unless another prepared attachment still comes from one.
  for (const std::string& source : sources) {
    const bool inUse = std::any_of(prepared_.begin(), prepared_.end(),
                                   [&](const auto& entry) { return entry.second.source == source; });
    if (inUse) continue;
    Task<void> removing = deps_.spool->remove(source);
    co_await removing;
  }
  co_return ids;
}

Task<void> MediaClient::cancelUpload(std::string id) {
  auto self = shared_from_this();
  Task<bool> cancelling = queue_->cancel(std::move(id));
  co_await cancelling;
}

Task<void> MediaClient::retryUpload(std::string id) {
  auto self = shared_from_this();
  Task<void> retrying = queue_->retry(std::move(id));
  co_await retrying;
}

Task<void> MediaClient::setSpacePhoto(std::string spaceId, std::string preparedId) {
  auto self = shared_from_this();
  const auto found = prepared_.find(preparedId);
  if (found == prepared_.end()) throw std::runtime_error(kNotPrepared);
  const PreparedView& view = found->second.view;
  // The thumbnail is what the server receives, so a photo that has none is refused as well.
  if (view.kind != MediaKind::Photo || !view.meta.thumbnail) throw std::runtime_error(kNotAPicture);
  Task<Answer> setting = deps_.api->setSpacePhoto(std::move(spaceId), *view.meta.thumbnail);
  co_await setting;
}

Task<void> MediaClient::removeSpacePhoto(std::string spaceId) {
  auto self = shared_from_this();
  Task<Answer> removing = deps_.api->removeSpacePhoto(std::move(spaceId));
  co_await removing;
}

Task<void> MediaClient::sendSmaller(std::string id) {
  auto self = shared_from_this();
  const std::optional<UploadView> found = queue_->get(id);
  // Only a failed photo that has no stored reference yet can be shrunk; any other state raises the
  // same message as an unknown id.
  if (!found || found->item.status != UploadStatus::Failed || found->item.ref ||
      found->item.kind != MediaKind::Photo) {
    throw std::runtime_error(kNotPrepared);
  }
  Task<std::shared_ptr<FileSource>> opening = deps_.spool->open(id);
  std::shared_ptr<FileSource> source = co_await opening;
  if (!source) throw std::runtime_error(std::string(media_texts::kMissingFile));
  const std::filesystem::path input = workFile(randomUuid());
  Task<void> writing = writeToPath(source, input, worker_.executor());
  co_await writing;
  std::exception_ptr failure;
  try {
    const std::filesystem::path folder = deps_.workFolder;
    // The stored meta is passed so the library can make its copy from what is known of the
    // original.
    BlockingCall shrinking(worker_.executor(), [input, folder, meta = found->item.meta] {
      return smallerCopy(input, folder, meta);
    });
    const PreparedAttachment made = co_await shrinking;
    // Stored under the upload's own id, so the spool entry the queue reads is replaced by the
    // smaller copy.
    Task<std::uint64_t> keeping = keepMade(id, made, input);
    const std::uint64_t size = co_await keeping;
    Task<void> replacing = queue_->replaceFile(id, size, made.meta);
    co_await replacing;
  } catch (...) {
    failure = std::current_exception();
  }
  // The temporary copy is removed whether shrinking worked or not, before any failure is raised
  // again.
  Task<void> cleaning = removeWorkFile(input);
  co_await cleaning;
  if (failure) std::rethrow_exception(failure);
}

MediaContent MediaClient::mediaOf(const std::string& chatId, const std::string& messageId) const {
  const StateSnapshot state = deps_.messenger->getState();
  // Every view in the messenger's state is searched; views of other chats and views not yet loaded
  // are skipped.
  for (const auto& [key, view] : state->messages) {
    if (chatOfView(key) != chatId || !view) continue;
    for (const Json& row : *view) {
      if (!row.is_object() || row.value("id", "") != messageId) continue;
      const auto content = row.find("content");
      // A matching row with no content, or with content that is not media, ends the search of that
      // view only; the other views are still searched.
      if (content == row.end()) break;
      const std::optional<Content> parsed = validateContent(*content);
      if (parsed && std::holds_alternative<MediaContent>(*parsed)) return std::get<MediaContent>(*parsed);
      break;
    }
  }
  throw std::runtime_error(kNoMedia);
}

std::optional<UploadView> MediaClient::localUpload(const std::string& chatId, const std::string& messageId) const {
  if (!std::string_view(messageId).starts_with(kLocalPrefix)) return std::nullopt;
  // Also checks the chat, so a "local:" id cannot reach another chat's upload.
  std::optional<UploadView> upload = queue_->get(messageId.substr(kLocalPrefix.size()));
  if (!upload || upload->item.chatId != chatId) return std::nullopt;
  return upload;
}

MediaClient::Target MediaClient::targetOf(const std::string& chatId, const std::string& messageId) const {
  // An upload the queue has handed on shows as the outbox's echo, whose
  // content names the stored object.
  Target target{messageId, localUpload(chatId, messageId), std::nullopt};
  // Only when the id names no queued upload is the message looked up, and that lookup raises when
  // there is no media.
  if (!target.upload) target.content = mediaOf(chatId, messageId);
  return target;
}

// Exactly one of upload and content is set by targetOf, so one of the two branches always has a
// value to answer.
const MediaDescriptor& MediaClient::Target::meta() const { return upload ? upload->item.meta : content->media; }

Task<PlainFile> MediaClient::plainOf(Target target) {
  const std::string messageId = target.messageId;
  // A queued upload is still in this account's spool, so it is read from there whole and no
  // download is started.
  if (target.upload) {
    const std::string id = target.upload->item.id;
    Task<std::shared_ptr<FileSource>> opening = deps_.spool->open(id);
    const std::shared_ptr<FileSource> source = co_await opening;
    if (!source) throw std::runtime_error(kNotOnDevice);
    Task<Bytes> reading = source->read(0, source->size());
    co_return std::make_shared<const SecretBytes>(SecretBytes::copyOf(co_await reading));
  }
  const MediaContent& content = *target.content;
  // Set to 0 before the watch is added, so the watch's first fraction finds the entry and the page
  // sees a download start at once.
  progress_[messageId] = 0;
  changed();
  const std::function<void()> unwatch =
      store_.watch(content.media.key, [weak = weak_from_this(), messageId](double fraction) {
        auto self = weak.lock();
        // A fraction that arrives after the download ended finds no entry and is dropped, so no
        // stale progress comes back.
        if (!self || !self->progress_.contains(messageId)) return;
        self->progress_[messageId] = fraction;
        self->changed();
      });
  std::exception_ptr failure;
  PlainFile file;
  try {
    Task<PlainFile> downloading = store_.download(content.media);
    file = co_await downloading;
  } catch (...) {
    failure = std::current_exception();
  }
  // The watch and the progress entry are removed whether the download succeeded or not.
  unwatch();
  progress_.erase(messageId);
  changed();
  if (failure) std::rethrow_exception(failure);
  co_return file;
}

Task<PlayableMedia> MediaClient::open(std::string chatId, std::string messageId) {
  auto self = shared_from_this();
  if (!deps_.outlet) throw std::runtime_error(kNoOutlet);
  std::shared_ptr<MediaOutlet> outlet = deps_.outlet;
  const Target target = targetOf(chatId, messageId);
  if (target.content) {
    const MediaContent& content = *target.content;
    // The descriptor's version and chunk size decide whether the file is readable, and whether it
    // can be streamed chunk by chunk.
    const DescriptorFormat format = formatOf(content.media.version, content.media.chunkSize);
    if (format.format == SealingFormat::Unreadable) throw MediaUnavailable(std::string(media_texts::kUpdateToOpen));
    if (format.format == SealingFormat::Chunked) {
      try {
        // Streaming needs a presigned address and the decoded key and IV; when any of them is
        // missing the stream is not set up.
        Task<Answer> asking = deps_.api->mediaUrl(content.media.key, Arg(true));
        const Answer address = co_await asking;
        auto key = base64Decode(content.media.fileKey);
        auto iv = base64Decode(content.media.iv);
        if (!address || !key || !iv) throw MediaUnavailable(std::string(media_texts::kCannotDownload));
        SealedStream stream{address->at("url").get<std::string>(), std::move(*key),
                            Bytes(iv->view().begin(), iv->view().end()),
                            static_cast<std::uint32_t>(format.chunkSize),
                            static_cast<std::uint64_t>(content.media.size), content.media.mime};
        // stream is taken by reference; this is sound because the call is awaited before stream
        // leaves scope.
        BlockingCall registering(worker_.executor(), [outlet, &stream] {
          const std::string handle = outlet->openStream(stream);
          return PlayableMedia{handle, outlet->address(handle), true};
        });
        PlayableMedia playable = co_await registering;
        CancellationSource refresh;
        streams_[playable.handle] = refresh;
        // The refresh loop runs on its own; its token is stored under the handle, so release() or
        // stop() can end it, and its failures are ignored.
        spawn(keepRefreshed(playable.handle, content.media.key, refresh.token()), [](std::exception_ptr) {});
        co_return playable;
      } catch (const std::exception&) {
        // Played from a whole download instead, as below.
      }
    }
  }
  Task<PlainFile> loading = plainOf(target);
  const PlainFile file = co_await loading;
  std::string mime = target.meta().mime;
  std::optional<Bytes> shown;
  // Some photo types are converted to a JPEG copy for display; a failed conversion gives the user
  // the message that suggests saving instead.
  if (needsDisplayCopy(mime)) {
    BlockingCall converting(worker_.executor(), [file] { return heifDisplayJpeg(file->view()); });
    std::optional<std::string> failure;
    try {
      shown = co_await converting;
      mime = "image/jpeg";
    } catch (const std::exception&) {
      failure = kPhotoNotShown;
    }
    if (failure) throw std::runtime_error(*failure);
  }
  BlockingCall serving(worker_.executor(), [outlet, file, mime, shown = std::move(shown)]() mutable {
    // The converted copy is served when there is one, otherwise a copy of the decrypted bytes.
    Bytes plain = shown ? std::move(*shown) : Bytes(file->view().begin(), file->view().end());
    const std::string handle = outlet->serveFile(std::move(plain), mime);
    return PlayableMedia{handle, outlet->address(handle), false};
  });
  co_return co_await serving;
}

// Every 40 minutes asks for a new address and hands it to the outlet, well inside the one-hour
// life of each address.
Task<void> MediaClient::keepRefreshed(std::string handle, std::string key, CancellationToken stop) {
  auto self = shared_from_this();
  while (!stop.cancelled()) {
    Task<void> waiting = sleepFor(kAddressRefresh, stop);
    co_await waiting;
    // A cancel that wakes the wait early ends the loop before any request is made.
    if (stop.cancelled()) co_return;
    try {
      Task<Answer> asking = deps_.api->mediaUrl(key, Arg(true));
      const Answer address = co_await asking;
      if (!address) continue;
      std::shared_ptr<MediaOutlet> outlet = deps_.outlet;
      BlockingCall updating(worker_.executor(), [outlet, handle, url = address->at("url").get<std::string>()] {
        return outlet->updateStream(handle, url);
      });
      // The outlet answers false when it no longer knows the handle, so the loop ends with the
      // stream.
      if (!co_await updating) co_return;
    } catch (const std::exception&) {
      // The next round tries again; the old address may still serve.
    }
  }
}

Task<void> MediaClient::release(std::string handle) {
  auto self = shared_from_this();
  // The refresh is stopped first, so it cannot update a handle that is about to close.
  if (const auto refresh = streams_.find(handle); refresh != streams_.end()) {
    refresh->second.cancel();
    streams_.erase(refresh);
  }
  if (!deps_.outlet) co_return;
  BlockingCall closing(worker_.executor(), [outlet = deps_.outlet, handle] { outlet->close(handle); });
  co_await closing;
}

Task<void> MediaClient::save(std::string chatId, std::string messageId) {
  auto self = shared_from_this();
  if (!deps_.outlet) throw std::runtime_error(kNoOutlet);
  const Target target = targetOf(chatId, messageId);
  // A message's name comes from saveNameOf; an upload uses its own name or "File".
  const std::string name = target.content ? saveNameOf(*target.content) : target.meta().name.value_or("File");
  BlockingCall asking(worker_.executor(), [outlet = deps_.outlet, name] { return outlet->beginSave(name); });
  const std::optional<std::string> saveId = co_await asking;
  // No save id means the dialog gave no place to save, so nothing is recorded or written.
  if (!saveId) co_return;
  saves_.push_back(SaveView{*saveId, name, SaveStatus::Saving, 0, std::nullopt});
  CancellationSource cancel;
  // Registered before writing starts, so cancelSave can stop the save from its first piece.
  saving_[*saveId] = cancel;
  changed();
  Task<void> writing = writeSave(*saveId, chatId, messageId, cancel.token());
  co_await writing;
}

Task<void> MediaClient::writeSave(std::string saveId, std::string chatId, std::string messageId,
                                  CancellationToken cancel) {
  std::shared_ptr<MediaOutlet> outlet = deps_.outlet;
  std::optional<std::string> error;
  try {
    // Found again after the dialog: the upload may have been handed on meanwhile.
    Task<PlainFile> loading = plainOf(targetOf(chatId, messageId));
    const PlainFile file = co_await loading;
    const std::uint64_t size = file->size();
    // The `at == 0` clause makes an empty file still get one empty write, after which the loop
    // breaks and progress reads 1.
    for (std::uint64_t at = 0; at < size || at == 0; at += kSavePiece) {
      // Checked before each piece, so a cancel takes effect at the next piece boundary and the
      // outlet is never left between a write and its check.
      cancel.throwIfCancelled();
      const std::uint64_t end = std::min(size, at + kSavePiece);
      BlockingCall writing(worker_.executor(), [outlet, saveId, file, at, end] {
        outlet->writeSave(saveId, at, file->view().subspan(at, end - at));
      });
      co_await writing;
      for (SaveView& entry : saves_) {
        if (entry.id == saveId) entry.progress = size == 0 ? 1 : static_cast<double>(end) / static_cast<double>(size);
      }
      changed();
      if (size == 0) break;
    }
    cancel.throwIfCancelled();
    BlockingCall finishing(worker_.executor(), [outlet, saveId, size] { outlet->finishSave(saveId, size); });
    co_await finishing;
  } catch (const Cancelled&) {
    error = kSaveStopped;
  } catch (const std::exception& failure) {
    // An exception with empty text is shown as the generic save failure.
    error = failure.what()[0] ? std::string(failure.what()) : std::string(kSaveFailed);
  }
  saving_.erase(saveId);
  if (error) {
    // Any failure or cancel tells the outlet to abandon the partial file.
    BlockingCall aborting(worker_.executor(), [outlet, saveId] { outlet->abortSave(saveId); });
    co_await aborting;
  }
  const bool stopped = error && *error == kSaveStopped;
  for (SaveView& entry : saves_) {
    if (entry.id != saveId) continue;
    entry.status = error ? SaveStatus::Failed : SaveStatus::Saved;
    entry.error = error;
  }
  // A save the user stopped disappears at once; a saved or failed one stays for kSaveShown and
  // then goes.
  if (stopped) std::erase_if(saves_, [&](const SaveView& entry) { return entry.id == saveId; });
  changed();
  if (stopped) co_return;
  Task<void> showing = sleepFor(kSaveShown);
  co_await showing;
  std::erase_if(saves_, [&](const SaveView& entry) { return entry.id == saveId; });
  changed();
}

void MediaClient::cancelSave(const std::string& id) {
  // Finished saves are no longer in saving_, so cancelling one of them does nothing.
  if (const auto found = saving_.find(id); found != saving_.end()) found->second.cancel();
}

std::optional<double> MediaClient::progressOf(const std::string& messageId) const {
  const auto found = progress_.find(messageId);
  if (found == progress_.end()) return std::nullopt;
  return found->second;
}

Task<PlainFile> MediaClient::download(std::string chatId, std::string messageId) {
  auto self = shared_from_this();
  Task<PlainFile> loading = plainOf(targetOf(chatId, messageId));
  co_return co_await loading;
}

std::function<void()> MediaClient::subscribe(std::function<void()> listener) {
  // Ids start at 1 and only grow, so an unsubscribe never removes a later listener.
  const std::size_t id = ++lastListener_;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<MediaClient> weak = weak_from_this();
  return [weak, id] {
    if (auto self = weak.lock()) self->listeners_.erase(id);
  };
}

void MediaClient::changed() {
  // Iterates a copy, so a listener that unsubscribes itself or another during the call cannot
  // invalidate the loop.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) listener();
}

}  // namespace velna::core
