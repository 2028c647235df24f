// The upload queue against the local stand-in service and its storage, with
// the real sealed store: delivery order per conversation, a restart that
// picks up stored items, and failures, cancelling and retrying.
#include "core/uploads/upload_queue.h"

#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/demo_sign_in.h"
#include "core/api/testing/devserver.h"
#include "core/media/media_texts.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/store/database.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"
#include "core/uploads/testing/memory_file.h"

namespace velna::core {
namespace {

using testing::failureOf;
using testing::fileOf;
using testing::runOnLoop;
using testing::TempFolder;

// Spool entries in memory, as the sealed spool offers them.
class MemorySpool final : public SpoolStore {
 public:
  // Reads the whole file, from offset 0 to its size, and keeps the bytes under `id`, replacing any
  // entry with that id; it reports true in every case.
  Task<bool> put(std::string id, std::shared_ptr<FileSource> file) override {
    Task<Bytes> reading = file->read(0, file->size());
    files[id] = std::make_shared<BytesSource>(co_await reading);
    co_return true;
  }
  // Entries live in the map from the moment they are put, so there is nothing to flush.
  Task<void> flush(std::vector<std::string>) override { co_return; }
  // An unknown id yields nullptr. In the restart test, "lost" has no bytes here, and the test
  // expects it to fail with missing_file.
  Task<std::shared_ptr<FileSource>> open(std::string id) override {
    const auto found = files.find(id);
    co_return found == files.end() ? nullptr : found->second;
  }
  Task<void> remove(std::string id) override {
    files.erase(id);
    co_return;
  }
  // Lists every stored id in the map's sorted order. The restart test expects "left-over", which
  // no item names, to be gone afterwards.
  Task<std::vector<std::string>> ids() override {
    std::vector<std::string> names;
    for (const auto& [name, file] : files) names.push_back(name);
    co_return names;
  }
  // Public so tests can seed and inspect the spool directly, without going through put.
  std::map<std::string, std::shared_ptr<FileSource>> files;
};

// Each test runs against a devserver started with test hooks. One RelayTransport serves as both
// the API transport and the storage. A temporary folder holds the database, which is opened on a
// worker thread.
class UploadQueueTest : public ::testing::Test {
 protected:
  // The ApiClient reads `token` through the lambda on each request, so the token that signing in
  // stores is seen by every later call. The sign-in result becomes the chat every added item goes
  // to.
  Task<void> signIn() {
    api = std::make_shared<ApiClient>(devserver.origin(), [this] { return token; }, transport);
    Task<std::string> signingIn = testing::signInAsDemo(*api, token, "demo-a@velna.test");
    chatId = co_await signingIn;
    // Opening only while `table` is empty means a second signIn reuses the database already open
    // in this folder.
    if (!table) table = co_await Database::open(folder.path(), "velna-me", worker.executor());
  }

  // Deliveries are recorded, or refused while refuseDelivery is set. The queue never sees itself
  // offline. Its waits return at once, so retries do not slow the test, and `now` always gives the
  // same text.
  std::shared_ptr<UploadQueue> makeQueue() {
    UploadQueueDeps deps{.api = api,
                         .storage = transport,
                         .store = SealedStore(*table, pickle),
                         .spool = spool,
                         .deliver = [this](const UploadItem& item) -> Task<void> {
                           // This message is what the third test expects whenSent to fail with.
                           if (refuseDelivery) throw std::runtime_error("The chat is closed.");
                           // Records a copy in delivery order; deliveredIds reads the order back.
                           delivered.push_back(item);
                           co_return;
                         },
                         .offline = [] { return false; },
                         .wait = [](Milliseconds, CancellationToken) -> Task<void> { co_return; },
                         .now = [] { return std::string("2026-12-13T10:00:00.000Z"); },
                         .automaticRetries = kAutomaticRetries,
                         .uploads = {}};
    // The queue is built without being started; only the restart test calls start.
    return UploadQueue::create(std::move(deps));
  }

  // Puts `size` bytes in the spool and an item naming them in the queue.
  Task<std::string> addFile(UploadQueue& queue, std::size_t size, std::string threadRoot) {
    // Ids count up across the test through `made`: the first call gives "item-1", "report-1.pdf"
    // and "caption 1".
    const std::string id = "item-" + std::to_string(++made);
    // The bytes are placed in the spool under the item's id directly, not through put.
    spool->files[id] = std::make_shared<BytesSource>(*fileOf(size));
    UploadItem upload;
    upload.id = id;
    upload.chatId = chatId;
    upload.threadRoot = std::move(threadRoot);
    upload.kind = MediaKind::File;
    upload.meta.mime = "application/pdf";
    upload.meta.name = "report-" + std::to_string(made) + ".pdf";
    upload.size = size;
    upload.caption = "caption " + std::to_string(made);
    // Awaiting add before returning means the item is in the queue when the caller gets its id.
    Task<void> adding = queue.add(std::move(upload));
    co_await adding;
    co_return id;
  }

  // The devserver's test route changes how storage answers. The bodies used below are
  // {"status":403,"count":1} and {"stall":true,"count":1}.
  Task<void> storageFault(Json fault) {
    Task<Answer> calling = api->request("POST", "/test/storage-faults", std::move(fault));
    co_await calling;
  }

  // Ids in the order deliver was called, for comparing against expected orders.
  std::vector<std::string> deliveredIds() const {
    std::vector<std::string> ids;
    for (const UploadItem& item : delivered) ids.push_back(item.id);
    return ids;
  }

  testing::Devserver devserver{{"--test-hooks"}};
  std::shared_ptr<Transport> transport = std::make_shared<RelayTransport>();
  std::optional<std::string> token;
  std::shared_ptr<ApiClient> api;
  std::string chatId;
  TempFolder folder;
  WorkerThread worker;
  // Optional so signIn can open it once and later SealedStores can wrap the same table.
  std::optional<Database> table;
  // Returns the same bytes on every call, so a second SealedStore over the table reads what the
  // queue wrote.
  PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(32, 3)); };
  std::shared_ptr<MemorySpool> spool = std::make_shared<MemorySpool>();
  std::vector<UploadItem> delivered;
  // Flipped mid-test to make deliver throw.
  bool refuseDelivery = false;
  int made = 0;
};

// A large file added first still reaches its conversation before a small
// one that finished uploading earlier; another conversation does not wait.
TEST_F(UploadQueueTest, FinishedUploadsAreDeliveredInTheOrderAdded) {
  // runOnLoop drives the coroutine on an event loop until it finishes.
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto queue = makeQueue();
    // 6 * 1048576 bytes is 6 MiB. It takes longer to upload than the 2048-byte item added after it
    // in the same conversation.
    Task<std::string> addingLarge = addFile(*queue, 6 * 1048576, "");
    const std::string large = co_await addingLarge;
    Task<std::string> addingSmall = addFile(*queue, 2048, "");
    const std::string small = co_await addingSmall;
    // A non-empty thread root puts this item in a separate conversation from the two above.
    Task<std::string> addingThread = addFile(*queue, 1024, "root-1");
    const std::string inThread = co_await addingThread;
    Task<void> idle = queue->whenIdle();
    co_await idle;

    const std::vector<std::string> order = deliveredIds();
    // With a wrong count, listing what is left in the queue with its error text (or "-") shows
    // why. Returning early avoids indexing positions that are not there.
    if (order.size() != 3) {
      ADD_FAILURE() << order.size() << " items were delivered";
      for (const UploadView& left : queue->list()) ADD_FAILURE() << left.item.id << ": " << left.item.error.value_or("-");
      co_return;
    }
    // Position of `id` in the delivery order; an id never delivered gives order.size().
    const auto at = [&](const std::string& id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at(large), at(small));
    EXPECT_LT(at(inThread), at(small)) << "the thread's item waited for another conversation";
    // Every delivered item must carry its upload descriptor, with a key and with a size equal to
    // the item's size as a double.
    for (const UploadItem& item : delivered) {
      if (!item.ref) {
        ADD_FAILURE() << "delivered without its descriptor";
        continue;
      }
      EXPECT_FALSE(item.ref->key.empty());
      EXPECT_EQ(item.ref->size, static_cast<double>(item.size));
      // The message body built from the item must carry its name, caption and the descriptor's
      // file_key.
      const Json content = mediaMessageContent(item);
      EXPECT_EQ(content["media"]["name"], *item.meta.name);
      EXPECT_EQ(content["caption"], *item.caption);
      EXPECT_EQ(content["media"]["file_key"], item.ref->fileKey);
    }
    // Once idle, nothing is left behind: no queued items, no spool bytes and no "upload:" entries
    // in the sealed store.
    EXPECT_TRUE(queue->list().empty());
    EXPECT_TRUE(spool->files.empty());
    // A fresh SealedStore over the same table and key reads what the queue stored.
    SealedStore store(*table, pickle);
    Task<std::vector<std::string>> keys = store.keys("upload:");
    EXPECT_TRUE((co_await keys).empty());
  });
}

// Items a quit program left behind: one uploaded is delivered without
// uploading again, one interrupted is uploaded, one whose bytes are gone
// fails, and spool bytes no item names are deleted.
TEST_F(UploadQueueTest, ARestartedQueuePicksUpWhereTheLastOneStopped) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    SealedStore store(*table, pickle);
    // Builds an item as a stopped queue would have stored it. An uploaded item is in Sending
    // status and carries a descriptor. Otherwise it is in Uploading status with none.
    const auto stored = [&](std::string id, std::int64_t order, bool uploaded) {
      UploadItem item;
      item.id = std::move(id);
      item.chatId = chatId;
      item.meta.mime = "image/png";
      item.meta.name = "a.png";
      item.size = 4096;
      item.order = order;
      item.status = uploaded ? UploadStatus::Sending : UploadStatus::Uploading;
      if (uploaded) {
        MediaDescriptor ref = item.meta;
        ref.key = "media/earlier";
        // The three descriptor fields share one text.
        ref.fileKey = ref.iv = ref.sha256 = "AAAA";
        item.ref = ref;
      }
      return item;
    };
    // Orders 1, 2 and 3 fix the expected delivery order of the survivors.
    const UploadItem uploaded = stored("uploaded", 1, true);
    const UploadItem interrupted = stored("interrupted", 2, false);
    const UploadItem lost = stored("lost", 3, false);
    // Written under "upload:" plus the id, the same prefix the first test checks is emptied.
    for (const UploadItem* item : {&uploaded, &interrupted, &lost}) {
      Task<void> writing = store.set("upload:" + item->id, uploadItemValue(*item));
      co_await writing;
    }
    // Only "interrupted" has bytes. "lost" has none, and no item names "left-over".
    spool->files["interrupted"] = std::make_shared<BytesSource>(*fileOf(4096));
    spool->files["left-over"] = std::make_shared<BytesSource>(*fileOf(10));

    auto queue = makeQueue();
    // start is awaited before whenIdle, so the stored items are taken up before waiting for the
    // queue to settle.
    Task<void> starting = queue->start();
    co_await starting;
    Task<void> idle = queue->whenIdle();
    co_await idle;

    // "uploaded" keeps its earlier key "media/earlier", which shows it was delivered without a
    // second upload.
    EXPECT_EQ(deliveredIds(), (std::vector<std::string>{"uploaded", "interrupted"}));
    EXPECT_EQ(delivered.at(0).ref->key, "media/earlier");
    // The lost item stays listed for the user instead of being dropped.
    const std::optional<UploadView> failed = queue->get("lost");
    if (!failed) {
      ADD_FAILURE() << "the item whose bytes are gone was dropped";
      co_return;
    }
    EXPECT_EQ(failed->item.status, UploadStatus::Failed);
    EXPECT_EQ(failed->item.errorCode, "missing_file");
    EXPECT_EQ(failed->item.error, std::string(media_texts::kMissingFile));
    EXPECT_FALSE(spool->files.contains("left-over"));
  });
}

// Storage refusing the upload fails the item with its status (the user
// retries it), a retry sends it, a refused delivery fails it with the
// outbox's text, a cancelled one is gone with its bytes, and a file over
// 2 GB is refused before anything is kept.
TEST_F(UploadQueueTest, FailuresWaitForTheUserWhoRetriesOrCancels) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto queue = makeQueue();

    // Only the next storage request is answered 403; the retry below then goes through.
    Task<void> faulting = storageFault(Json{{"status", 403}, {"count", 1}});
    co_await faulting;
    Task<std::string> adding = addFile(*queue, 3000, "");
    const std::string refused = co_await adding;
    // failureOf turns whenSent's failure into its message text.
    Task<std::string> waiting = failureOf(queue->whenSent(refused));
    EXPECT_EQ(co_await waiting, "Upload failed (403)");
    EXPECT_EQ(queue->get(refused)->item.status, UploadStatus::Failed);
    // A refused upload carries only its text, unlike the missing_file code of the restart test.
    EXPECT_EQ(queue->get(refused)->item.errorCode, std::nullopt);
    Task<void> retrying = queue->retry(refused);
    co_await retrying;
    Task<void> sent = queue->whenSent(refused);
    co_await sent;
    EXPECT_EQ(deliveredIds(), std::vector<std::string>{refused});

    // The upload succeeds, but deliver throws, so the item fails after it holds a descriptor.
    refuseDelivery = true;
    Task<std::string> addingAgain = addFile(*queue, 3000, "");
    const std::string undelivered = co_await addingAgain;
    Task<std::string> notSent = failureOf(queue->whenSent(undelivered));
    EXPECT_EQ(co_await notSent, "The chat is closed.");
    EXPECT_TRUE(queue->get(undelivered)->item.ref.has_value()) << "a retry must not upload it again";
    // cancel reports true for a known item and removes both it and its spool bytes.
    Task<bool> cancelling = queue->cancel(undelivered);
    EXPECT_TRUE(co_await cancelling);
    EXPECT_FALSE(queue->get(undelivered).has_value());
    EXPECT_FALSE(spool->files.contains(undelivered));

    // Delivery is allowed again so that only the stalled upload can keep this item from being
    // sent.
    Task<void> stalling = storageFault(Json{{"stall", true}, {"count", 1}});
    co_await stalling;
    refuseDelivery = false;
    Task<std::string> addingStalled = addFile(*queue, 3000, "");
    const std::string stalled = co_await addingStalled;
    std::optional<std::string> ended;
    // The watcher is spawned before cancelling because whenSent stays pending while the upload
    // stalls. It writes into `ended`, which is read only after whenIdle.
    spawn([](UploadQueue& watched, std::string id, std::optional<std::string>& text) -> Task<void> {
      text = co_await failureOf(watched.whenSent(std::move(id)));
    }(*queue, stalled, ended));
    Task<bool> stopping = queue->cancel(stalled);
    co_await stopping;
    Task<void> settling = queue->whenIdle();
    co_await settling;
    // Cancelling ends the pending whenSent with the kCancelled text.
    EXPECT_EQ(ended, std::string(media_texts::kCancelled));
    EXPECT_FALSE(spool->files.contains(stalled));

    // One byte over kFileSizeLimit, with no spool bytes at all; add must refuse it before keeping
    // anything.
    UploadItem huge;
    huge.id = "huge";
    huge.chatId = chatId;
    huge.size = kFileSizeLimit + 1;
    Task<std::string> tooLarge = failureOf(queue->add(std::move(huge)));
    EXPECT_EQ(co_await tooLarge, std::string(media_texts::kTooLarge));
    EXPECT_FALSE(queue->get("huge").has_value());
  });
}

}  // namespace
}  // namespace velna::core
