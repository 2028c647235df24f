// Relay body throughput on loopback against the curl command-line tool
// fetching the same 32 MiB body from the same local server in the same run.
// Compare the two bytes_per_second figures (goal: relay >= 0.8 of curl).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/testing/test_server.h"
#include "core/http/relay_client.h"

namespace {

using namespace velna;

constexpr std::size_t kBodySize = 32u << 20;

core::testing::TestServer& server() {
  static core::testing::TestServer instance([](const core::testing::ReceivedRequest&) {
    return core::testing::httpAnswer(200, std::string(kBodySize, 'x'), {});
  });
  return instance;
}

// Does with each chunk what the page's channel does (one copy into a message)
// and then drops it, as curl's -o /dev/null drops its bytes; it keeps only the
// count, so the figure is the relay's and not a growing buffer's.
class CountingSink final : public core::TransferSink {
 public:
  void head(core::FetchHead) override {}
  Delivery chunk(std::string_view bytes) override {
    std::string message(bytes);
    benchmark::DoNotOptimize(message.data());
    received_ += message.size();
    return Delivery::Taken;
  }
  void end(std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    failed_ = failure.has_value();
    changed_.notify_all();
  }
  // True when the whole body arrived.
  bool waitForBody() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    return !failed_ && received_ == kBodySize;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;  // the client thread's until the end
  bool ended_ = false;
  bool failed_ = false;
};

void relayBody(benchmark::State& state) {
  core::RelayClient client;
  const auto request = core::checkRequest("GET", server().origin() + "/body", {}, {});
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    client.start(request, sink);
    if (!sink->waitForBody()) state.SkipWithError("the relay fetch failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

void curlToolBody(benchmark::State& state) {
  const std::string command = "curl -sf -o /dev/null " + server().origin() + "/body";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

BENCHMARK(curlToolBody)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(relayBody)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
