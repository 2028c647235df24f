// Uploads against the local stand-in service and its object storage: each
// path stores an object that opens to the file, storage faults are retried
// or end the upload with their text, and a resumed upload sends only the
// parts that are missing.
#include "core/uploads/storage_upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/api/answer.h"
#include "core/api/relay_transport.h"
#include "core/api/testing/demo_sign_in.h"
#include "core/api/testing/devserver.h"
#include "core/media/attachment_sealing.h"
#include "core/media/media_texts.h"
#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/uploads/upload_answers.h"
#include "core/uploads/testing/memory_file.h"
#include "core/uploads/upload_errors.h"

namespace velna::core {
namespace {

using testing::failureOf;
using testing::fileOf;
using testing::readerOf;
using testing::runOnLoop;

UploadTarget toChat(std::string chatId, std::string kind) {
  UploadTarget target;
  target.chatId = std::move(chatId);
  target.kind = std::move(kind);
  return target;
}

Bytes bytesOf(const SecretBytes& secret) { return Bytes(secret.view().begin(), secret.view().end()); }

TEST(UploadAnswers, OnlyPartNumbersAndTextsAreTaken) {
  EXPECT_EQ(readStoredParts(Json::parse(R"({"parts":[{"part":1},{"part":3},{"part":0},{"part":-2},{"part":"4"},7]})")),
            (std::set<std::uint64_t>{1, 3}));
  EXPECT_EQ(readPartAddresses(Json::parse(R"({"urls":{"1":"a","02":"b","x":"c","-1":"d","3":5,"4 ":"e"}})")),
            (std::map<std::uint64_t, std::string>{{1, "a"}, {2, "b"}}));
  for (const char* unreadable : {"null", "[]", R"({"parts":{}})", R"({"urls":[]})"}) {
    const Answer answer = Json::parse(unreadable);
    EXPECT_THROW(readStoredParts(answer), UnreadableResponse) << unreadable;
    EXPECT_THROW(readPartAddresses(answer), UnreadableResponse) << unreadable;
  }
  EXPECT_THROW(readStoredParts(std::nullopt), UnreadableResponse);
}

// Storage that tells when it has stored something: a PUT answered 200.
class NoticingStorage final : public Transport {
 public:
  NoticingStorage(std::shared_ptr<Transport> inner, std::function<void()> stored)
      : inner_(std::move(inner)), stored_(std::move(stored)) {}

  Task<TransportResponse> fetch(TransportRequest request) override {
    const bool put = request.method == "PUT";
    Task<TransportResponse> fetching = inner_->fetch(std::move(request));
    TransportResponse response = co_await fetching;
    if (put && response.status == 200) stored_();
    co_return response;
  }

 private:
  std::shared_ptr<Transport> inner_;
  std::function<void()> stored_;
};

class UploadToStorage : public ::testing::Test {
 protected:
  // Signs in as the first demo user and finds the chat it shares.
  Task<void> signIn() {
    api = std::make_shared<ApiClient>(devserver.origin(), [this] { return token; }, transport);
    Task<std::string> signingIn = testing::signInAsDemo(*api, token, "demo-a@velna.test");
    chatId = co_await signingIn;
  }

  UploadContext context() {
    UploadContext made;
    made.api = api;
    made.storage = transport;
    made.progress = [this](double value) { progress.push_back(value); };
    made.saveState = [this](const MultipartState& state) { saved = state; };
    // Back-off waits would only slow the tests down.
    made.wait = [](Milliseconds, CancellationToken) -> Task<void> { co_return; };
    return made;
  }

  Task<Json> hook(std::string method, std::string path, Arg body) {
    Task<Answer> calling = api->request(std::move(method), std::move(path), std::move(body));
    const Answer answer = co_await calling;
    co_return answer.value_or(Json());
  }

  // The part numbers of the storage log's successful PUTs, from entry `from` on.
  Task<std::multiset<std::uint64_t>> partsPut(std::size_t from = 0) {
    Task<Json> reading = hook("GET", "/test/storage-log", std::nullopt);
    const Json log = co_await reading;
    std::multiset<std::uint64_t> parts;
    const Json& entries = log.at("entries");
    for (std::size_t i = from; i < entries.size(); ++i) {
      const Json& entry = entries[i];
      if (entry.at("method") == "PUT" && entry.at("status") == 200 && entry.at("part").is_number()) {
        parts.insert(entry.at("part").get<std::uint64_t>());
      }
    }
    co_return parts;
  }

  // An upload of `file` that stops once a part is stored, as a program that
  // is quit: what it ended with. Its state is in `saved`.
  Task<std::string> interruptedUpload(std::shared_ptr<const Bytes> file) {
    CancellationSource quitting;
    UploadContext first = context();
    first.chunkSize = 1024;
    first.cancel = quitting.token();
    first.storage = std::make_shared<NoticingStorage>(transport, [&quitting] { quitting.cancel(); });
    Task<std::string> sending =
        failureOf(uploadFile(first, toChat(chatId, "video"), file->size(), readerOf(file), std::nullopt));
    co_return co_await sending;
  }

  // The stored object's bytes, through a download address as a receiver gets it.
  Task<std::string> download(std::string key, bool chunked) {
    Task<Answer> asking = api->mediaUrl(key, chunked ? Arg(true) : std::nullopt);
    const Answer address = co_await asking;
    TransportRequest request;
    request.method = "GET";
    request.url = address->at("url").get<std::string>();
    Task<TransportResponse> fetching = transport->fetch(std::move(request));
    const TransportResponse response = co_await fetching;
    EXPECT_EQ(response.status, 200);
    co_return response.body;
  }

  testing::Devserver devserver{{"--test-hooks"}};
  std::shared_ptr<Transport> transport = std::make_shared<RelayTransport>();
  std::optional<std::string> token;
  std::shared_ptr<ApiClient> api;
  std::string chatId;
  std::vector<double> progress;
  std::optional<MultipartState> saved;
};

TEST_F(UploadToStorage, EachPathStoresAnObjectThatOpensToTheFile) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    struct Case {
      const char* kind;
      std::size_t size;
      std::size_t partsPut;  // 0 for a single upload
    } cases[] = {
        {"photo", 4096, 0},
        {"file", 6 * 1048576, 2},
        {"video", 20 * 1024 + 5, 3},  // 1 KiB chunks, 8 a part
    };
    for (const Case& c : cases) {
      auto file = fileOf(c.size);
      UploadContext uploading = context();
      uploading.chunkSize = 1024;
      progress.clear();
      saved.reset();
      Task<std::multiset<std::uint64_t>> before = partsPut();
      const std::multiset<std::uint64_t> partsBefore = co_await before;
      Task<UploadedObject> sending = uploadFile(uploading, toChat(chatId, c.kind), c.size, readerOf(file), std::nullopt);
      const UploadedObject object = co_await sending;
      Task<std::multiset<std::uint64_t>> after = partsPut();
      const std::multiset<std::uint64_t> partsAfter = co_await after;
      EXPECT_EQ(partsAfter.size() - partsBefore.size(), c.partsPut) << c.kind;
      EXPECT_EQ(saved.has_value(), c.partsPut > 0) << c.kind;
      EXPECT_EQ(progress.empty() ? -1.0 : progress.back(), 1.0) << c.kind;

      const auto key = base64Decode(object.fileKey);
      const auto iv = base64Decode(object.iv);
      if (!key || !iv) {
        ADD_FAILURE() << "the keys of " << c.kind << " do not read";
        continue;
      }
      const FileSeal seal = FileSeal::restore(key->view(), iv->view());
      const bool chunked = object.chunkSize.has_value();
      EXPECT_EQ(object.version, chunked ? std::optional<std::int64_t>(2) : std::nullopt) << c.kind;
      Task<std::string> fetching = download(object.key, chunked);
      const std::string stored = co_await fetching;
      if (chunked) {
        EXPECT_EQ(*object.chunkSize, 1024);
        const Bytes expected = sealChunked(seal.key, seal.iv, *file, 1024);
        EXPECT_TRUE(stored == std::string(expected.begin(), expected.end())) << c.kind;
        ChunkedPartSealer again(FileSeal::restore(key->view(), iv->view()), ChunkLayout{c.size, 1024});
        for (std::uint64_t part = 1; part <= again.parts().count(); ++part) {
          again.sealPart(part, ByteView(*file).subspan(again.plainOffset(part), again.plainLength(part)));
        }
        EXPECT_EQ(object.sha256, again.digest()) << c.kind;
      } else {
        EXPECT_EQ(object.sha256, wholeFileDigest(asBytes(stored))) << c.kind;
        const auto opened = aesGcmOpen(seal.key, seal.iv, asBytes(stored), {});
        EXPECT_TRUE(opened && bytesOf(*opened) == *file) << c.kind;
      }
    }
  });
}

// A refused part gets a fresh address and goes again; one refused on every
// attempt ends the upload with storage's status.
TEST_F(UploadToStorage, StorageFaultsAreRetriedThenEndTheUpload) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto file = fileOf(8 * 1024);  // one part of eight 1 KiB chunks
    struct Case {
      int status;
      int count;
      std::string failure;  // "" when the upload gets through
    } cases[] = {
        {403, 1, ""},
        {409, 3, ""},
        {404, kAttemptsPerPart, "Upload failed (404)"},
    };
    for (const Case& c : cases) {
      Task<Json> faulting = hook("POST", "/test/storage-faults", Json{{"count", c.count}, {"status", c.status}});
      co_await faulting;
      UploadContext uploading = context();
      uploading.chunkSize = 1024;
      Task<std::string> sending = failureOf(uploadFile(uploading, toChat(chatId, "video"), file->size(),
                                                       readerOf(file), std::nullopt));
      const std::string failure = co_await sending;
      EXPECT_EQ(failure, c.failure) << c.status;
      Task<Json> clearing = hook("POST", "/test/storage-faults", Json{{"count", 0}});
      co_await clearing;
    }
  });
}

// Storage that never answers: every PUT breaks off.
class UnreachableStorage final : public Transport {
 public:
  Task<TransportResponse> fetch(TransportRequest) override {
    ++puts;
    throw TransportError("no answer");
    co_return TransportResponse{};
  }
  int puts = 0;
};

// A failure that came fast ends a single upload at once and a part after its
// attempts; one that took 20 s or more is slow, and the second slow one ends
// either with the slow-connection text.
TEST_F(UploadToStorage, SlowFailuresEndTheUploadAsTooSlow) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    struct Case {
      const char* kind;
      std::chrono::seconds eachFailureTakes;
      int puts;
      std::string_view failure;
    } cases[] = {
        {"photo", std::chrono::seconds(1), 1, media_texts::kInterrupted},
        {"photo", std::chrono::seconds(25), 2, media_texts::kTooSlow},
        {"video", std::chrono::seconds(1), kAttemptsPerPart, media_texts::kInterrupted},
        {"video", std::chrono::seconds(25), 2, media_texts::kTooSlow},
    };
    for (const Case& c : cases) {
      auto unreachable = std::make_shared<UnreachableStorage>();
      UploadContext uploading = context();
      uploading.storage = unreachable;
      uploading.chunkSize = 1024;
      auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
      uploading.now = [clock, step = c.eachFailureTakes] { return *clock += step; };
      auto file = fileOf(4096);
      Task<std::string> sending =
          failureOf(uploadFile(uploading, toChat(chatId, c.kind), file->size(), readerOf(file), std::nullopt));
      const std::string failure = co_await sending;
      EXPECT_EQ(failure, c.failure) << c.kind << " " << c.eachFailureTakes.count();
      EXPECT_EQ(unreachable->puts, c.puts) << c.kind << " " << c.eachFailureTakes.count();
    }
  });
}

// Storage that drops a part's bytes yet answers 200: completing finds the
// part missing. Dropped once, the part is asked for and sent again; dropped
// every time, the upload ends with the missing-parts text.
class DroppingStorage final : public Transport {
 public:
  DroppingStorage(std::shared_ptr<Transport> inner, int drops) : inner_(std::move(inner)), drops_(drops) {}

  Task<TransportResponse> fetch(TransportRequest request) override {
    if (request.method == "PUT" && request.url.find("part=2&") != std::string::npos && drops_ != 0) {
      if (drops_ > 0) --drops_;
      TransportResponse dropped;
      dropped.status = 200;
      co_return dropped;
    }
    Task<TransportResponse> fetching = inner_->fetch(std::move(request));
    co_return co_await fetching;
  }

 private:
  std::shared_ptr<Transport> inner_;
  int drops_;  // below 0: always
};

// Storage that takes the bytes but does not answer: the bar still moves, at
// the rate PUTs are believed to reach, and never shows the file as sent.
TEST_F(UploadToStorage, ProgressMovesWhileAPutIsUnderWay) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    Task<Json> stalling = hook("POST", "/test/storage-faults", Json{{"stall", true}, {"count", 1}});
    co_await stalling;
    auto file = fileOf(200 * 1024);
    CancellationSource stopping;
    UploadContext uploading = context();
    uploading.cancel = stopping.token();
    uploading.progress = [&](double value) {
      progress.push_back(value);
      if (value > 0) stopping.cancel();
    };
    Task<std::string> sending =
        failureOf(uploadFile(uploading, toChat(chatId, "photo"), file->size(), readerOf(file), std::nullopt));
    EXPECT_EQ(co_await sending, media_texts::kCancelled);
    EXPECT_GT(progress.empty() ? 0 : progress.back(), 0);
    EXPECT_LT(progress.empty() ? 0 : progress.back(), 1);
  });
}

TEST_F(UploadToStorage, PartsMissingAtCompletionAreSentAgainOnce) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto file = fileOf(20 * 1024);  // three parts of 1 KiB chunks
    for (const auto& [drops, failure] : {std::pair{1, std::string_view()}, std::pair{-1, media_texts::kPartsMissing}}) {
      UploadContext uploading = context();
      uploading.chunkSize = 1024;
      uploading.storage = std::make_shared<DroppingStorage>(transport, drops);
      Task<std::string> sending =
          failureOf(uploadFile(uploading, toChat(chatId, "video"), file->size(), readerOf(file), std::nullopt));
      const std::string text = co_await sending;
      EXPECT_EQ(text, failure) << drops;
    }
  });
}

// An upload the service no longer has cannot be resumed: it starts again.
TEST_F(UploadToStorage, AResumeOfAnUploadTheServiceDroppedStartsAgain) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto file = fileOf(20 * 1024);
    // Stopped once a part is stored, then dropped at the service.
    Task<std::string> sending = interruptedUpload(file);
    co_await sending;
    if (!saved) {
      ADD_FAILURE() << "the upload's state was never saved";
      co_return;
    }
    Task<Answer> aborting = api->abortMultipart(saved->key);
    co_await aborting;
    UploadContext again = context();
    Task<std::string> resuming =
        failureOf(uploadFile(again, toChat(chatId, "video"), file->size(), readerOf(file), saved));
    const std::string text = co_await resuming;
    EXPECT_EQ(text, media_texts::kExpired);
  });
}

TEST_F(UploadToStorage, AResumedUploadSendsOnlyTheMissingParts) {
  runOnLoop([&]() -> Task<void> {
    Task<void> signingIn = signIn();
    co_await signingIn;
    auto file = fileOf(40 * 1024);  // five parts of 1 KiB chunks
    // The first run stops once a part is stored, as a program that is quit.
    Task<std::string> interrupted = interruptedUpload(file);
    const std::string stopped = co_await interrupted;
    EXPECT_EQ(stopped, media_texts::kCancelled);
    if (!saved) {
      ADD_FAILURE() << "the upload's state was never saved";
      co_return;
    }
    const MultipartState state = *saved;
    // What storage holds when the program starts again: a part in flight at
    // the stop may have arrived after all, so wait until storage has
    // answered every call.
    for (bool answering = true; answering;) {
      Task<Json> polling = hook("GET", "/test/storage-log", std::nullopt);
      const Json log = co_await polling;
      answering = std::any_of(log.at("entries").begin(), log.at("entries").end(),
                              [](const Json& entry) { return entry.at("status").is_null(); });
      if (answering) co_await sleepFor(Milliseconds(10));
    }
    Task<Answer> asking = api->multipartParts(state.key);
    const Answer storedAtRestart = co_await asking;
    const std::set<std::uint64_t> kept = readStoredParts(storedAtRestart);
    EXPECT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 5U);

    // After the restart: the same key, only the other parts, each once.
    Task<Json> rereading = hook("GET", "/test/storage-log", std::nullopt);
    const Json logBetween = co_await rereading;
    UploadContext resumed = context();
    Task<UploadedObject> resuming = uploadFile(resumed, toChat(chatId, "video"), file->size(), readerOf(file), state);
    const UploadedObject object = co_await resuming;
    EXPECT_EQ(object.key, state.key);
    Task<std::multiset<std::uint64_t>> secondParts = partsPut(logBetween.at("entries").size());
    const std::multiset<std::uint64_t> sentSecond = co_await secondParts;
    std::multiset<std::uint64_t> missing;
    for (std::uint64_t part = 1; part <= 5; ++part) {
      if (!kept.contains(part)) missing.insert(part);
    }
    EXPECT_EQ(sentSecond, missing);
    Task<std::string> fetching = download(object.key, true);
    const std::string stored = co_await fetching;
    const FileSeal seal = FileSeal::restore(base64Decode(state.fileKey)->view(), base64Decode(state.iv)->view());
    const Bytes expected = sealChunked(seal.key, seal.iv, *file, 1024);
    EXPECT_TRUE(stored == std::string(expected.begin(), expected.end()));

    // A file changed since the upload started does not go on from its state.
    auto changed = std::make_shared<Bytes>(*file);
    (*changed)[100] ^= 1;
    UploadContext other = context();
    Task<std::string> refused =
        failureOf(uploadFile(other, toChat(chatId, "video"), changed->size(), readerOf(changed), state));
    const std::string restarted = co_await refused;
    EXPECT_EQ(restarted, media_texts::kFileChanged);
  });
}

}  // namespace
}  // namespace velna::core
