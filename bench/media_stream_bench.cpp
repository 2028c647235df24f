// Media stream serving against the cipher it is built on: 8 MiB answers of a
// sealed 64 MiB file (1 MiB chunks) fetched from a local object store over
// HTTP, opened and cut to the range, against `openssl speed -evp
// aes-256-gcm` (16 KiB blocks) measured in the same run. The ratio shows how
// much of the cipher's speed reaches the player; the rest is the HTTP
// transfer, the copies and the range bookkeeping. cpu_ratio counts only the
// serving thread's CPU time, which the machine's load does not stretch.
//
//   bench_media_stream [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/media/chunked_format.h"
#include "core/primitives/random.h"
#include "host/io/media_serving.h"
#include "host/io/media_streams.h"

namespace {

using namespace velna;

constexpr std::uint64_t kFileSize = 64u << 20;
constexpr std::uint64_t kChunkSize = 1u << 20;

// Object storage reduced to what the measurement needs: one connection at a
// time, the range sent straight from memory, so the figure is the serving
// path's and not a test server's copies.
class RangeServer {
 public:
  explicit RangeServer(const std::string& object) : object_(object) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the benchmark's storage could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RangeServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0; close(fd)) {
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      std::uint64_t first = 0, last = 0;
      const auto at = head.find("Range: bytes=");
      if (at == std::string::npos || std::sscanf(head.c_str() + at, "Range: bytes=%lu-%lu", &first, &last) != 2) continue;
      const std::string answer = "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(last - first + 1) +
                                 "\r\nConnection: close\r\n\r\n";
      if (!sendAll(fd, answer)) continue;
      sendAll(fd, std::string_view(object_).substr(first, last - first + 1));
    }
  }
  static bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  const std::string& object_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

struct Fixture {
  Fixture() {
    const auto key = core::randomSecret(32);
    const core::Bytes ivBytes = core::randomBytes(12);
    core::ChunkIv iv;
    std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
    const core::Bytes plain = core::randomBytes(kFileSize);
    const core::Bytes sealed = core::sealChunked(key, iv, plain, kChunkSize);
    object.assign(sealed.begin(), sealed.end());
    server = std::make_unique<RangeServer>(object);
    id = host::openMediaStream(streams, {.url = server->origin() + "/file",
                                         .fileKey = core::SecretBytes::copyOf(key.view()),
                                         .iv = ivBytes,
                                         .chunkSize = kChunkSize,
                                         .size = kFileSize,
                                         .mime = "video/mp4"});
  }
  std::string object;
  std::unique_ptr<RangeServer> server;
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
  // The result row: "AES-256-GCM" then the rate in thousands of bytes per second.
  const std::size_t row = out.rfind("AES-256-GCM");
  if (row == std::string::npos) return 0;
  const std::size_t number = out.find_first_of("0123456789", row + 11);
  if (number == std::string::npos) return 0;
  std::size_t used = 0;
  const double thousands = std::stod(out.substr(number), &used);
  return out.compare(number + used, 1, "k") == 0 ? thousands * 1000 : 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the runs; the spread rows are no speed.
    for (const auto& run : runs) {
      const bool speed = run.aggregate_name.empty() || run.aggregate_name == "median";
      if (speed && run.counters.contains("bytes_per_second")) {
        served = run.counters.at("bytes_per_second");
        // The serving thread's own time, without storage's sending and the
        // machine's other load.
        const double cpuSeconds = run.GetAdjustedCPUTime() / 1e3;  // reported in ms
        servedPerCpu = cpuSeconds > 0 ? host::kMaxMediaAnswer / cpuSeconds : 0;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double served = 0;
  double servedPerCpu = 0;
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
  std::printf("media_stream served_mib_s=%.0f served_per_cpu_mib_s=%.0f openssl_aes256gcm_mib_s=%.0f ratio=%.2f cpu_ratio=%.2f\n",
              reporter.served / 1048576, reporter.servedPerCpu / 1048576, reference / 1048576,
              reference > 0 ? reporter.served / reference : 0.0, reference > 0 ? reporter.servedPerCpu / reference : 0.0);
  benchmark::Shutdown();
  return 0;
}
