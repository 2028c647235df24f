// Media stream serving against the cipher it is built on: 8 MiB answers of a
// sealed 64 MiB file (1 MiB chunks) fetched from a local object store over
// HTTP, opened and cut to the range, against `openssl speed -evp
// aes-256-gcm` (16 KiB blocks) measured in the same run. The ratio shows how
// much of the cipher's speed reaches the player; the rest is the HTTP
// transfer, the copies and the range bookkeeping.
//
//   bench_media_stream [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "core/api/testing/test_server.h"
#include "core/media/chunked_format.h"
#include "core/primitives/base64.h"
#include "core/primitives/random.h"
#include "host/io/media_serving.h"
#include "host/io/media_streams.h"

namespace {

using namespace velna;

constexpr std::uint64_t kFileSize = 64u << 20;
constexpr std::uint64_t kChunkSize = 1u << 20;

struct Fixture {
  Fixture() {
    const auto key = core::randomSecret(32);
    const core::Bytes ivBytes = core::randomBytes(12);
    core::ChunkIv iv;
    std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
    const core::Bytes plain = core::randomBytes(kFileSize);
    const core::Bytes sealed = core::sealChunked(key, iv, plain, kChunkSize);
    object.assign(sealed.begin(), sealed.end());
    server = std::make_unique<core::testing::TestServer>([this](const core::testing::ReceivedRequest& request) {
      std::uint64_t first = 0, last = 0;
      std::sscanf(request.header("range").value_or("").c_str(), "bytes=%lu-%lu", &first, &last);
      return core::testing::httpAnswer(206, std::string_view(object).substr(first, last - first + 1), {});
    });
    id = host::openMediaStream(streams, {{"url", server->origin() + "/file"},
                                         {"fileKey", core::base64Encode(key.view())},
                                         {"iv", core::base64Encode(ivBytes)},
                                         {"size", kFileSize},
                                         {"chunkSize", kChunkSize},
                                         {"mime", "video/mp4"}});
  }
  std::string object;
  std::unique_ptr<core::testing::TestServer> server;
  host::MediaStreams streams;
  std::string id;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// A player reading the file front to back, 8 MiB per answer.
void BM_ServeEightMiBAnswers(benchmark::State& state) {
  auto& f = fixture();
  std::uint64_t start = 0;
  for (auto _ : state) {
    const std::string range = "bytes=" + std::to_string(start) + "-";
    const auto answer = host::answerMediaRequest(f.streams, host::mediaHttpClient(), "/" + f.id, range);
    if (answer.status != 206 || answer.body.size() != host::kMaxMediaAnswer) state.SkipWithError("bad answer");
    benchmark::DoNotOptimize(answer.body.data());
    start = (start + host::kMaxMediaAnswer) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * host::kMaxMediaAnswer));
}
BENCHMARK(BM_ServeEightMiBAnswers)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Bytes per second of `openssl speed -evp aes-256-gcm` on 16 KiB blocks.
double opensslSpeed() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen("openssl speed -elapsed -evp aes-256-gcm -seconds 3 -bytes 16384 2>/dev/null", "r"), pclose);
  if (!pipe) return 0;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
  std::smatch match;
  static const std::regex kRow(R"(AES-256-GCM\s+([0-9.]+)k)");
  return std::regex_search(out, match, kRow) ? std::stod(match[1]) * 1000 : 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.counters.contains("bytes_per_second")) served = run.counters.at("bytes_per_second");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double served = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  const double cipher = opensslSpeed();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double again = opensslSpeed();  // the machine's load may drift: the mean of both
  const double reference = (cipher + again) / 2;
  std::printf("media_stream served_mib_s=%.0f openssl_aes256gcm_mib_s=%.0f ratio=%.2f\n", reporter.served / 1048576,
              reference / 1048576, reference > 0 ? reporter.served / reference : 0.0);
  benchmark::Shutdown();
  return 0;
}
