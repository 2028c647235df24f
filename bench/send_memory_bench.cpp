// Peak memory while a video of nearly 2 GiB goes the whole way a picked file
// goes (prepared with its location removed, written sealed into a spool
// folder, uploaded in chunked parts), against curl streaming the same file
// to the same storage stand-in, measured by /usr/bin/time. The video is a
// short real clip followed by one large top-level "free" box, kept sparse on
// disk so the fixture costs no time. What it shows: memory stays bounded by
// parts in flight, never the file.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/api/relay_transport.h"
#include "core/api/testing/demo_sign_in.h"
#include "core/api/testing/devserver.h"
#include "core/attachments/local_file.h"
#include "core/preparation/prepare_attachment.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/spool/host_spool_store.h"
#include "core/spool/sealed_spool.h"
#include "core/store/worker_thread.h"
#include "core/uploads/storage_upload.h"
#include "host/io/upload_spool.h"

namespace {

using namespace velna;
namespace fs = std::filesystem;

// Chunked, the stored object (size + 16 per 1 MiB chunk) stays within 2 GiB.
constexpr std::uint64_t kVideoSize = 2147000000;

// Reports the process's high-water resident memory; on Linux ru_maxrss is in KiB, so dividing by
// 1024 gives MiB. The value never falls, so each later reading also covers everything before it.
double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Builds a file of exactly kVideoSize bytes: a real clip of about two seconds from ffmpeg, then
// one large box that runs to the end of the file.
void makeVideo(const fs::path& folder, const fs::path& video) {
  const fs::path clip = folder / "clip.mp4";
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=duration=2:size=640x360:rate=25 "
                              "-c:v mpeg4 -movflags +faststart " + clip.string();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not make the clip");
  fs::copy_file(clip, video, fs::copy_options::overwrite_existing);
  const std::uint64_t head = fs::file_size(video);
  // The box spans from the end of the clip to the end of the file, 16-byte header included. For
  // example, a 300,000-byte clip gives a box of 2,146,700,000 bytes.
  const std::uint64_t box = kVideoSize - head;
  std::ofstream out(video, std::ios::binary | std::ios::app);
  // An MP4 box header whose 32-bit size field is 1, meaning the real size follows as a 64-bit
  // big-endian value. A box this large does not fit the short field.
  const unsigned char header[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e',
                                    static_cast<unsigned char>(box >> 56), static_cast<unsigned char>(box >> 48),
                                    static_cast<unsigned char>(box >> 40), static_cast<unsigned char>(box >> 32),
                                    static_cast<unsigned char>(box >> 24), static_cast<unsigned char>(box >> 16),
                                    static_cast<unsigned char>(box >> 8), static_cast<unsigned char>(box)};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.close();
  // Extending the file leaves a hole instead of writing about 2 GiB of zeros.
  fs::resize_file(video, kVideoSize);  // the rest of the box: zeros, sparse
}

}  // namespace

int main() {
  const fs::path folder = fs::temp_directory_path() / ("velna-bench-send-" + std::to_string(::getpid()));
  fs::create_directories(folder / "spool");
  fs::create_directories(folder / "work");
  const fs::path video = folder / "holiday.mp4";
  makeVideo(folder, video);

  core::testing::Devserver server;
  auto transport = std::make_shared<core::RelayTransport>();
  std::optional<std::string> token;
  // The lambda reads `token` by reference, so requests made after sign-in fills it carry it.
  auto api = std::make_shared<core::ApiClient>(server.origin(), [&token] { return token; }, transport);
  core::WorkerThread disk;
  host::FolderSpool folderSpool([spool = folder / "spool"]() -> std::optional<fs::path> { return spool; });
  const core::PickleKeySource pickle = []() -> core::Task<core::SecretBytes> {
    co_return core::SecretBytes::copyOf(core::Bytes(32, 7));
  };
  // Taken after the fixture, server and worker exist, so the printed pair separates startup cost
  // from the send itself.
  const double before = peakMiB();
  std::string curlUrl;
  core::testing::runOnLoop([&]() -> core::Task<void> {
    core::Task<std::string> signingIn = core::testing::signInAsDemo(*api, token, "demo-a@velna.test");
    const std::string chatId = co_await signingIn;
    auto spool = std::make_shared<core::SealedSpool>(std::make_shared<core::HostSpoolStore>(folderSpool, disk.executor()),
                                                     pickle);
    // Preparation runs on the disk worker, so its file work does not block the loop thread.
    core::BlockingCall preparing(disk.executor(), [&] {
      return core::prepareAttachment(video, folder / "work", {"holiday.mp4", "video/mp4", false, false});
    });
    const core::PreparedAttachment prepared = co_await preparing;
    core::Task<std::shared_ptr<core::LocalFileSource>> opening =
        core::LocalFileSource::open(prepared.output.value_or(video), disk.executor());
    std::shared_ptr<core::LocalFileSource> file = co_await opening;
    core::Task<bool> keeping = spool->put("video", file);
    if (!co_await keeping) throw std::runtime_error("the spool did not keep the video");
    // The spool now holds its own sealed copy, so the intermediate prepared file is no longer
    // needed.
    if (prepared.output) fs::remove(*prepared.output);
    core::Task<std::shared_ptr<core::FileSource>> reopening = spool->open("video");
    std::shared_ptr<core::FileSource> source = co_await reopening;
    core::UploadContext context;
    context.api = api;
    context.storage = transport;
    core::UploadTarget target;
    target.chatId = chatId;
    target.kind = "video";
    // The source reads by start and end offsets, so each requested length becomes an end offset
    // here.
    core::PlainReader read = [source](std::uint64_t offset, std::uint64_t length) {
      return source->read(offset, offset + length);
    };
    core::Task<core::UploadedObject> uploading = core::uploadFile(context, target, source->size(), read, std::nullopt);
    co_await uploading;
    // A separate upload address of the same size, used only by curl, so curl writes to storage
    // without the core in its process.
    core::Task<core::Answer> asking =
        api->request("POST", "/api/media/uploads", core::Json{{"chat_id", chatId}, {"size", kVideoSize}});
    const core::Answer address = co_await asking;
    curlUrl = address->at("url").get<std::string>();
  });
  // Read before curl runs. curl is a child process, so its memory never enters RUSAGE_SELF;
  // /usr/bin/time reports curl's peak in KiB instead.
  const double corePeak = peakMiB();
  const fs::path curlPeak = folder / "curl-peak";
  // The URL is single-quoted so the shell leaves characters such as & alone.
  const std::string curl = "/usr/bin/time -f %M -o " + curlPeak.string() + " curl -sf -o /dev/null -T " + video.string() +
                           " '" + curlUrl + "'";
  if (std::system(curl.c_str()) != 0) throw std::runtime_error("curl failed");
  double curlKiB = 0;
  std::ifstream(curlPeak) >> curlKiB;
  // core_peak_over_file is the core's peak over the file size. For example, a 100 MiB peak gives
  // about 0.049, which shows memory far below the file.
  std::printf("video_bytes=%llu core_peak_mib=%.1f core_before_mib=%.1f curl_peak_mib=%.1f core_over_curl=%.2f "
              "core_peak_over_file=%.4f\n",
              static_cast<unsigned long long>(kVideoSize), corePeak, before, curlKiB / 1024.0, corePeak / (curlKiB / 1024.0),
              corePeak * 1048576.0 / static_cast<double>(kVideoSize));
  fs::remove_all(folder);
  return 0;
}
