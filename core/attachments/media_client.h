// Attachments for one signed-in user, both ways: files prepared for sending
// (location removed, details measured) wait in the spool until the user
// sends them, then travel through the upload queue to the outbox; received
// media are opened for the page through the program's media outlet, saved
// through its save dialog, or handed whole to velna-cli. The page only ever
// names messages and prepared ids; file keys stay here. Lives on the core
// loop; disk work and the libraries run on a worker of its own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chats/messenger_client.h"
#include "core/media_store/media_outlet.h"
#include "core/media_store/media_store.h"
#include "core/preparation/prepare_attachment.h"
#include "core/store/worker_thread.h"
#include "core/uploads/upload_queue.h"

namespace velna::core {

struct MediaClientDeps {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<Transport> storage;
  SealedStore store;
  std::shared_ptr<SpoolStore> spool;    // sealed, this account's
  std::shared_ptr<MediaOutlet> outlet;  // none in velna-cli
  std::filesystem::path workFolder;     // private, for files being prepared
  std::filesystem::path cacheFolder;    // this account's received objects; none: not kept
  std::shared_ptr<MessengerClient> messenger;
};

// A prepared attachment as the page shows it in the tray.
struct PreparedView {
  std::string id;
  MediaKind kind = MediaKind::File;
  MediaDescriptor meta;
  std::uint64_t size = 0;
};

struct AttachmentToSend {
  std::string id;
  std::optional<std::string> caption;
};

struct PlayableMedia {
  std::string handle;
  std::string url;
  bool stream = false;
};

enum class SaveStatus { Saving, Saved, Failed };

struct SaveView {
  std::string id;
  std::string name;
  SaveStatus status = SaveStatus::Saving;
  double progress = 0;
  std::optional<std::string> error;
};

class MediaClient : public std::enable_shared_from_this<MediaClient> {
 public:
  static std::shared_ptr<MediaClient> create(MediaClientDeps deps);
  ~MediaClient();
  MediaClient(const MediaClient&) = delete;
  MediaClient& operator=(const MediaClient&) = delete;

  Task<void> start();
  void stop();

  // Sending.
  // Prepares the spool entry `spoolId` (left in place: the page may prepare
  // it again another way) into a new entry; raises PreparationFailed.
  Task<PreparedView> prepare(std::string spoolId, PrepareOptions options);
  // Prepares a file of this machine (velna-cli).
  Task<PreparedView> prepareFile(std::filesystem::path path, PrepareOptions options);
  Task<void> discard(std::string id);
  // Queues the prepared attachments in order, photos and videos first in
  // albums of at most 10, then files; answers the upload ids. The caption
  // and reply go with each item as given. Unknown ids raise.
  Task<std::vector<std::string>> send(std::string chatId, std::string threadRoot, std::optional<std::string> replyTo,
                                      std::vector<AttachmentToSend> items);
  Task<void> cancelUpload(std::string id);
  Task<void> retryUpload(std::string id);
  // Replaces a failed photo by its smaller copy and queues it again.
  Task<void> sendSmaller(std::string id);
  // A space's picture: the prepared photo's thumbnail (a data address
  // of at most 40,960 bytes, location removed), so the picture other people
  // load is never an address the page chose. Raises when `preparedId` is not
  // a prepared photo. The prepared photo stays until discarded.
  Task<void> setSpacePhoto(std::string spaceId, std::string preparedId);
  Task<void> removeSpacePhoto(std::string spaceId);
  UploadQueue& queue() { return *queue_; }

  // Receiving.
  // The media of message `messageId` in chat `chatId` (or of an upload
  // "local:" + id), for the page to load.
  Task<PlayableMedia> open(std::string chatId, std::string messageId);
  Task<void> release(std::string handle);
  // Asks where to save, then writes the decrypted file there.
  Task<void> save(std::string chatId, std::string messageId);
  void cancelSave(const std::string& id);
  const std::vector<SaveView>& saves() const { return saves_; }
  // The fraction of the message's download while one runs.
  std::optional<double> progressOf(const std::string& messageId) const;
  // The decrypted file of a message (velna-cli).
  Task<PlainFile> download(std::string chatId, std::string messageId);

  // Told after every change of saves and download progress.
  std::function<void()> subscribe(std::function<void()> listener);

 private:
  explicit MediaClient(MediaClientDeps deps);

  struct Prepared {
    PreparedView view;
    std::string source;  // the spool entry it was made from
  };
  Task<PreparedView> keepPrepared(std::string source, std::filesystem::path input, PrepareOptions options,
                                  bool cleanInput);
  // Keeps what preparation made (its output, else the input) in the spool
  // under `id` and answers its size; the output file goes either way.
  Task<std::uint64_t> keepMade(std::string id, PreparedAttachment made, std::filesystem::path input);
  Task<void> removeWorkFile(std::filesystem::path path);
  // The upload a "local:" id names while the queue still holds it.
  std::optional<UploadView> localUpload(const std::string& chatId, const std::string& messageId) const;
  // The descriptor of a shown message; raises when there is none.
  MediaContent mediaOf(const std::string& chatId, const std::string& messageId) const;
  // What a message id of the page names, looked up once: an upload still in
  // the queue, or a shown message's media. Raises when it names neither.
  struct Target {
    std::string messageId;
    std::optional<UploadView> upload;
    std::optional<MediaContent> content;  // when it is no queued upload
    const MediaDescriptor& meta() const;
  };
  Target targetOf(const std::string& chatId, const std::string& messageId) const;
  Task<PlainFile> plainOf(Target target);
  Task<void> writeSave(std::string saveId, std::string chatId, std::string messageId, CancellationToken cancel);
  void publishUploads();
  void changed();
  std::filesystem::path workFile(const std::string& id) const;
  Task<void> keepRefreshed(std::string handle, std::string key, CancellationToken stop);

  MediaClientDeps deps_;
  WorkerThread worker_;  // disk, the outlet and the preparation libraries
  std::shared_ptr<UploadQueue> queue_;
  MediaStore store_;
  std::map<std::string, Prepared> prepared_;
  std::vector<SaveView> saves_;
  std::map<std::string, CancellationSource> saving_;
  std::map<std::string, double> progress_;
  std::map<std::string, CancellationSource> streams_;  // open streams' address refreshes
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t lastListener_ = 0;
  std::function<void()> unsubscribe_;
  bool stopped_ = false;
};

}  // namespace velna::core
