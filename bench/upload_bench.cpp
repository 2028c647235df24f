// Attachments through the whole core path against the curl command-line tool
// moving the same bytes to and from the same local storage stand-in, in the
// same run: sealing and a chunked multipart upload (two parts in flight)
// against one curl PUT; the whole way a picked file goes (prepared, written
// sealed into a spool folder, uploaded from there) against the same PUT; and
// download with every check and decryption against one curl GET. Goals:
// upload >= 0.6 of curl, download >= 0.7.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/api/relay_transport.h"
#include "core/attachments/local_file.h"
#include "core/preparation/prepare_attachment.h"
#include "core/spool/host_spool_store.h"
#include "core/spool/sealed_spool.h"
#include "core/store/worker_thread.h"
#include "host/io/upload_spool.h"
#include "core/api/testing/demo_sign_in.h"
#include "core/api/testing/devserver.h"
#include "core/media_store/media_store.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/uploads/storage_upload.h"
#include "core/uploads/testing/memory_file.h"

namespace {

using namespace velna;

// 256u << 20 is 268,435,456 bytes. With three iterations the reported byte count is 805,306,368,
// well inside int64.
constexpr std::size_t kFileSize = 256u << 20;

// One signed-in account on one local service for the whole run.
struct Service {
  // Members are built in declaration order: server must exist before api reads server.origin(),
  // and transport before api takes it. The api lambda returns token on each call, so the token set
  // during sign-in reaches every later request.
  core::testing::Devserver server;
  std::shared_ptr<core::Transport> transport = std::make_shared<core::RelayTransport>();
  std::optional<std::string> token;
  std::shared_ptr<core::ApiClient> api =
      std::make_shared<core::ApiClient>(server.origin(), [this] { return token; }, transport);
  std::string chatId;
  std::shared_ptr<const core::Bytes> file = core::testing::fileOf(kFileSize);
  // Holds the same bytes as file, on disk, so curl and preparation read exactly the content the
  // in-memory path sends.
  std::filesystem::path onDisk = std::filesystem::temp_directory_path() / "velna-bench-upload.bin";
  // Set by corePathUpload and read by both download benchmarks, which skip when it is still empty.
  std::optional<core::MediaDescriptor> uploaded;

  Service() {
    // Signs in once, blocking on the loop, and keeps the returned chat id as the target of every
    // upload.
    core::testing::runOnLoop([this]() -> core::Task<void> {
      core::Task<std::string> signingIn = core::testing::signInAsDemo(*api, token, "demo-a@velna.test");
      chatId = co_await signingIn;
    });
    std::ofstream(onDisk, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), file->size());
  }
  ~Service() { std::filesystem::remove(onDisk); }

  // An address answered by the service for `path` with `body`, read as `field`.
  std::string address(std::string method, std::string path, core::Arg body, core::Query query) {
    std::string url;
    core::testing::runOnLoop([&]() -> core::Task<void> {
      core::Task<core::Answer> asking = api->request(method, path, body, query);
      const core::Answer answer = co_await asking;
      // Only the answer's url field is kept; it leaves the coroutine through the captured url.
      url = answer->at("url").get<std::string>();
    });
    return url;
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so sign-in and the
// file write are never timed. One instance serves the whole run.
Service& service() {
  static Service instance;
  return instance;
}

// `size` plain bytes read through `read`, sent as a file to the run's chat.
core::Task<core::UploadedObject> uploadToChat(Service& s, std::uint64_t size, core::PlainReader read) {
  // api and transport are the ones Service signed in with, so every upload uses its token and its
  // chat.
  core::UploadContext context;
  context.api = s.api;
  context.storage = s.transport;
  core::UploadTarget target;
  target.chatId = s.chatId;
  target.kind = "file";
  core::Task<core::UploadedObject> uploading = core::uploadFile(context, target, size, std::move(read), std::nullopt);
  co_return co_await uploading;
}

void corePathUpload(benchmark::State& state) {
  Service& s = service();
  for (auto _ : state) {
    core::testing::runOnLoop([&]() -> core::Task<void> {
      // readerOf is given the in-memory buffer, so this pass times sealing and upload without
      // reading the file from disk.
      core::Task<core::UploadedObject> uploading = uploadToChat(s, s.file->size(), core::testing::readerOf(s.file));
      const core::UploadedObject object = co_await uploading;
      // Each pass overwrites s.uploaded, so the download benchmarks fetch the last object
      // uploaded. If a filter leaves this benchmark out, they find nothing and skip.
      core::MediaDescriptor descriptor;
      descriptor.key = object.key;
      descriptor.fileKey = object.fileKey;
      descriptor.iv = object.iv;
      descriptor.sha256 = object.sha256;
      descriptor.size = static_cast<double>(kFileSize);
      descriptor.version = object.version;
      descriptor.chunkSize = object.chunkSize;
      s.uploaded = descriptor;
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void pipelineUpload(benchmark::State& state) {
  Service& s = service();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velna-bench-pipeline";
  std::filesystem::create_directories(folder / "spool");
  std::filesystem::create_directories(folder / "work");
  // Built inside the function, so the worker and its folder spool last for this benchmark only.
  core::WorkerThread disk;
  host::FolderSpool folderSpool([spool = folder / "spool"]() -> std::optional<std::filesystem::path> { return spool; });
  const core::PickleKeySource pickle = []() -> core::Task<core::SecretBytes> {
    co_return core::SecretBytes::copyOf(core::Bytes(32, 7));
  };
  for (auto _ : state) {
    core::testing::runOnLoop([&]() -> core::Task<void> {
      // A fresh sealed spool every pass, over the same folder, keyed with 32 bytes of value 7.
      auto spool = std::make_shared<core::SealedSpool>(
          std::make_shared<core::HostSpoolStore>(folderSpool, disk.executor()), pickle);
      // Preparation is handed to the disk worker's executor and awaited, rather than called on the
      // loop directly.
      core::BlockingCall preparing(disk.executor(), [&] {
        return core::prepareAttachment(s.onDisk, folder / "work", {"archive.bin", "", false, false});
      });
      const core::PreparedAttachment prepared = co_await preparing;
      core::Task<std::shared_ptr<core::LocalFileSource>> opening =
          core::LocalFileSource::open(prepared.output.value_or(s.onDisk), disk.executor());
      std::shared_ptr<core::LocalFileSource> file = co_await opening;
      core::Task<bool> keeping = spool->put("pipeline", file);
      if (!co_await keeping) throw std::runtime_error("the spool did not keep the file");
      core::Task<std::shared_ptr<core::FileSource>> reopening = spool->open("pipeline");
      std::shared_ptr<core::FileSource> source = co_await reopening;
      // Adapts the spool source to the upload's reader by passing offset + length as the second
      // argument; for example, offset 8 MiB with length 8 MiB asks for bytes up to 16 MiB.
      core::PlainReader read = [source](std::uint64_t offset, std::uint64_t length) {
        return source->read(offset, offset + length);
      };
      core::Task<core::UploadedObject> uploading = uploadToChat(s, source->size(), std::move(read));
      co_await uploading;
      // Removing the item leaves the spool folder empty for the next pass, so passes do not pile
      // up 256 MiB each.
      core::Task<void> removing = spool->remove("pipeline");
      co_await removing;
    });
  }
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void curlToolUpload(benchmark::State& state) {
  Service& s = service();
  for (auto _ : state) {
    // Fetching the upload address is left out of the time, so only the curl PUT is measured. The
    // core path, by contrast, is timed with its own requests.
    state.PauseTiming();
    const std::string url = s.address("POST", "/api/media/uploads",
                                      core::Json{{"chat_id", s.chatId}, {"size", kFileSize}}, {});
    state.ResumeTiming();
    // The address is single-quoted because system() runs the command through the shell.
    const std::string command = "curl -sf -o /dev/null -X PUT --data-binary @" + s.onDisk.string() + " '" + url + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void corePathDownload(benchmark::State& state) {
  Service& s = service();
  if (!s.uploaded) {
    state.SkipWithError("nothing was uploaded");
    return;
  }
  for (auto _ : state) {
    core::testing::runOnLoop([&]() -> core::Task<void> {
      core::MediaStore store(s.api, s.transport);  // a new one: nothing in memory
      core::Task<core::PlainFile> downloading = store.download(*s.uploaded);
      const core::PlainFile plain = co_await downloading;
      // A missing or short result throws, ending the run instead of timing a partial download.
      if (!plain || plain->size() != kFileSize) throw std::runtime_error("the download came back short");
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void curlToolDownload(benchmark::State& state) {
  Service& s = service();
  if (!s.uploaded) {
    state.SkipWithError("nothing was uploaded");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The query names the uploaded key, so curl fetches the same object the core path downloads.
    const std::string url = s.address("GET", "/api/media/url", std::nullopt, {{"key", s.uploaded->key}, {"v", "2"}});
    state.ResumeTiming();
    const std::string command = "curl -sf -o /dev/null '" + url + "'";
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// Benchmarks run in registration order, which puts corePathUpload ahead of the downloads that need
// its descriptor.
BENCHMARK(corePathUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(pipelineUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(curlToolUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(corePathDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(curlToolDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velna::bench::RatioReporter reporter;
  // The names given to printRatio must match what Iterations(3) and UseRealTime() add to each
  // benchmark name. Changing either setting without updating these strings leaves the ratios with
  // no match.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Time ratios: below 1 the core path is the faster.
  reporter.printRatio("upload time, core path / curl", "corePathUpload/iterations:3/real_time",
                      "curlToolUpload/iterations:3/real_time");
  reporter.printRatio("upload time, picked file to storage / curl", "pipelineUpload/iterations:3/real_time",
                      "curlToolUpload/iterations:3/real_time");
  reporter.printRatio("download time, core path / curl", "corePathDownload/iterations:3/real_time",
                      "curlToolDownload/iterations:3/real_time");
  benchmark::Shutdown();
  return 0;
}
