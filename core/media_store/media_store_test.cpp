// Received files against the local stand-in service's storage: each sealed
// format opens to the file that was sent, damage and unknown versions are
// refused with their texts, an expired address is replaced, a range read
// fetches only its chunks, and one download serves everyone asking.
#include "core/media_store/media_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/api/relay_transport.h"
#include "core/api/testing/demo_sign_in.h"
#include "core/api/testing/devserver.h"
#include "core/media/media_texts.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"
#include "core/store/worker_thread.h"
#include "core/uploads/storage_upload.h"
#include "core/uploads/testing/memory_file.h"

namespace velna::core {
namespace {

using testing::failureOf;
using testing::fileOf;
using testing::readerOf;
using testing::runOnLoop;

// Storage as it answers, with faults put in: the next answers refused with
// 403, or every body damaged.
class StorageTap final : public Transport {
 public:
  explicit StorageTap(std::shared_ptr<Transport> inner) : inner_(std::move(inner)) {}

  Task<TransportResponse> fetch(TransportRequest request) override {
    std::string range;
    for (const auto& [name, value] : request.headers) {
      if (name == "range") range = value;
    }
    if (request.method == "GET") ranges.push_back(range);
    Task<TransportResponse> fetching = inner_->fetch(std::move(request));
    TransportResponse response = co_await fetching;
    if (refuseNext > 0) {
      --refuseNext;
      response.status = 403;
      response.body.clear();
    } else if (damage && !response.body.empty()) {
      response.body[response.body.size() / 2] ^= 1;
    }
    co_return response;
  }

  std::vector<std::string> ranges;  // of every GET, "" for none
  int refuseNext = 0;
  bool damage = false;

 private:
  std::shared_ptr<Transport> inner_;
};

class MediaStoreWithStorage : public ::testing::Test {
 protected:
  Task<void> signIn() {
    api = std::make_shared<ApiClient>(devserver.origin(), [this] { return token; }, network);
    Task<std::string> signingIn = testing::signInAsDemo(*api, token, "demo-a@velna.test");
    chatId = co_await signingIn;
  }

  // Sends `file` as `kind` (chunked ones in 1 KiB chunks) and answers its descriptor.
  Task<MediaDescriptor> send(std::shared_ptr<const Bytes> file, std::string kind) {
    UploadContext context;
    context.api = api;
    context.storage = network;
    context.chunkSize = 1024;
    UploadTarget target;
    target.chatId = chatId;
    target.kind = std::move(kind);
    Task<UploadedObject> uploading = uploadFile(context, target, file->size(), readerOf(file), std::nullopt);
    const UploadedObject object = co_await uploading;
    MediaDescriptor descriptor;
    descriptor.key = object.key;
    descriptor.fileKey = object.fileKey;
    descriptor.iv = object.iv;
    descriptor.sha256 = object.sha256;
    descriptor.size = static_cast<double>(file->size());
    descriptor.version = object.version;
    descriptor.chunkSize = object.chunkSize;
    co_return descriptor;
  }

  static Bytes bytesOf(const PlainFile& file) {
    return file ? Bytes(file->view().begin(), file->view().end()) : Bytes();
  }

  testing::Devserver devserver;
  std::shared_ptr<Transport> network = std::make_shared<RelayTransport>();
  std::shared_ptr<StorageTap> storage = std::make_shared<StorageTap>(network);
  std::optional<std::string> token;
  std::shared_ptr<ApiClient> api;
  std::string chatId;
};

TEST_F(MediaStoreWithStorage, EachFormatOpensToTheFileAndDamageIsRefused) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    struct Case {
      const char* kind;
      std::size_t size;
    } cases[] = {{"photo", 4096}, {"file", 6 * 1048576}, {"video", 20 * 1024 + 5}, {"video", 0}};
    for (const Case& c : cases) {
      auto file = fileOf(c.size);
      Task<MediaDescriptor> sending = send(file, c.kind);
      const MediaDescriptor descriptor = co_await sending;

      MediaStore damaged(api, storage);
      storage->damage = true;
      Task<std::string> refusing = failureOf(damaged.download(descriptor));
      const std::string refusal = co_await refusing;
      storage->damage = false;
      EXPECT_EQ(refusal, media_texts::kDoesNotMatch) << c.kind << " " << c.size;
      // An intact object that is not what the sender described.
      MediaDescriptor described = descriptor;
      described.sha256 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
      MediaStore checking(api, storage);
      Task<std::string> checked = failureOf(checking.download(described));
      const std::string mismatch = co_await checked;
      EXPECT_EQ(mismatch, media_texts::kDoesNotMatch) << c.kind << " " << c.size;
      if (descriptor.chunkSize) {
        // A chunked file described as far larger than what storage holds is
        // refused at its first read, before room for the claim is made.
        MediaDescriptor inflated = descriptor;
        inflated.size = 1.5e9;
        MediaStore claiming(api, storage);
        storage->ranges.clear();
        Task<std::string> claimed = failureOf(claiming.download(inflated));
        const std::string refused = co_await claimed;
        EXPECT_EQ(refused, media_texts::kDoesNotMatch) << c.kind << " " << c.size;
        EXPECT_EQ(storage->ranges.size(), 1u) << c.kind << " " << c.size;
      }

      MediaStore store(api, storage);
      Task<PlainFile> downloading = store.download(descriptor);
      const PlainFile opened = co_await downloading;
      EXPECT_TRUE(bytesOf(opened) == *file) << c.kind << " " << c.size;
      // Kept: asked again, it comes without a download.
      const std::size_t reads = storage->ranges.size();
      Task<PlainFile> again = store.download(descriptor);
      const PlainFile kept = co_await again;
      EXPECT_EQ(kept, opened);
      EXPECT_EQ(storage->ranges.size(), reads);
    }
  });
}

TEST_F(MediaStoreWithStorage, ReadsAskForWhatTheyNeedAndSurviveAnExpiredAddress) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto file = fileOf(20 * 1024 + 5);
    Task<MediaDescriptor> sending = send(file, "video");
    const MediaDescriptor descriptor = co_await sending;
    MediaStore store(api, storage);

    // Bytes 1000 to 1100 lie in chunks 0 and 1: sealed bytes 0 to 2079.
    storage->ranges.clear();
    storage->refuseNext = 1;
    Task<Bytes> reading = store.readRange(descriptor, 1000, 1100);
    const Bytes part = co_await reading;
    EXPECT_TRUE(part == Bytes(file->begin() + 1000, file->begin() + 1101));
    EXPECT_EQ(storage->ranges, (std::vector<std::string>{"bytes=0-2079", "bytes=0-2079"}));

    // Two views asking at once share one download (a store that keeps
    // nothing, so only the sharing can save the second) and its progress.
    MediaStore sharing(api, storage, nullptr, 0);
    std::vector<double> seen;
    const std::function<void()> unwatch = sharing.watch(descriptor.key, [&](double fraction) { seen.push_back(fraction); });
    storage->ranges.clear();
    std::vector<PlainFile> got;
    for (int view = 0; view < 2; ++view) {
      spawn(withCaptures([&]() -> Task<void> {
        Task<PlainFile> downloading = sharing.download(descriptor);
        got.push_back(co_await downloading);
      }));
    }
    co_await testing::until([&] { return got.size() == 2; });
    unwatch();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.size(), 6U) << "one report a window of 4 chunks, the last at 1";
    EXPECT_EQ(seen.empty() ? 0.0 : seen.back(), 1.0);
    EXPECT_TRUE(got.size() == 2 && got[0] == got[1] && bytesOf(got[0]) == *file);
    EXPECT_EQ(storage->ranges.size(), 6U);  // 21 chunks, 4 a read

    // A version this program does not know downloads nothing.
    MediaDescriptor newer = descriptor;
    newer.version = 4;
    storage->ranges.clear();
    Task<std::string> refusing = failureOf(store.download(newer));
    const std::string refusal = co_await refusing;
    EXPECT_EQ(refusal, media_texts::kUpdateToOpen);
    EXPECT_TRUE(storage->ranges.empty());
    // Read whole by range, the digest of digests is checked too.
    MediaDescriptor described = descriptor;
    described.sha256 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    Task<std::string> wholeRead = failureOf(store.readRange(described, 0, file->size() - 1));
    const std::string wholeText = co_await wholeRead;
    EXPECT_EQ(wholeText, media_texts::kDoesNotMatch);
    Task<std::string> outside = failureOf(store.readRange(descriptor, 10, file->size()));
    const std::string outsideText = co_await outside;
    EXPECT_FALSE(outsideText.empty());
  });
}

// Whole-file objects are kept on disk: a new store (nothing in memory)
// opens a file again without a download, a damaged copy is refused and
// dropped, and the folder keeps only its newest objects within its limit.
TEST_F(MediaStoreWithStorage, WholeFileObjectsAreKeptOnDiskWithinALimit) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velna-media-cache-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  WorkerThread disk;
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto cache = std::make_shared<CiphertextCache>(folder, disk.executor(), 3 * 4116);
    std::vector<MediaDescriptor> sent;
    for (std::size_t size : {4096, 4097, 4098, 4099}) {
      Task<MediaDescriptor> sending = send(fileOf(size), "photo");
      sent.push_back(co_await sending);
    }
    for (const MediaDescriptor& descriptor : sent) {
      MediaStore first(api, storage, cache);
      Task<PlainFile> downloading = first.download(descriptor);
      co_await downloading;
    }
    storage->ranges.clear();
    MediaStore later(api, storage, cache);
    Task<PlainFile> reopening = later.download(sent[3]);
    const PlainFile reopened = co_await reopening;
    EXPECT_TRUE(bytesOf(reopened) == *fileOf(4099));
    EXPECT_TRUE(storage->ranges.empty()) << "a kept object was downloaded again";
    std::size_t kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) kept += entry.path().extension() == ".sealed";
    EXPECT_EQ(kept, 3U) << "the oldest object stays past the limit";

    // One flipped byte on disk: refused, and the copy is gone.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::fstream file(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(10);
      file.put('\x5a');
    }
    MediaStore damaged(api, storage, cache);
    Task<std::string> refusing = failureOf(damaged.download(sent[2]));
    EXPECT_EQ(co_await refusing, media_texts::kDoesNotMatch);
    Task<std::optional<std::string>> looking = cache->get(sent[2].key);
    EXPECT_FALSE((co_await looking).has_value());
  });
  std::filesystem::remove_all(folder);
}

TEST(MediaMemory, KeepsTheNewestWithinItsLimit) {
  MediaMemory memory(10);
  const auto file = [](std::size_t size) { return std::make_shared<const SecretBytes>(size); };
  memory.keep("a", file(4));
  memory.keep("b", file(4));
  EXPECT_NE(memory.find("a"), nullptr);  // now the newest
  memory.keep("c", file(4));             // b, the oldest, goes
  EXPECT_EQ(memory.find("b"), nullptr);
  EXPECT_NE(memory.find("a"), nullptr);
  EXPECT_NE(memory.find("c"), nullptr);
  memory.keep("big", file(11));  // larger than the limit: never kept
  EXPECT_EQ(memory.find("big"), nullptr);
  EXPECT_EQ(memory.bytes(), 8U);
  memory.keep("a", file(2));  // kept again: counted once
  EXPECT_EQ(memory.bytes(), 6U);
}

}  // namespace
}  // namespace velna::core
