// Relay body throughput on loopback against the curl command-line tool
// fetching the same 32 MiB body from the same local server in the same run.
// Compare the two bytes_per_second figures (goal: relay >= 0.8 of curl).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/api/testing/test_server.h"
#include "host/io/relay_client.h"
#include "host/io/testing/recording_sink.h"

namespace {

using namespace velna;

constexpr std::size_t kBodySize = 32u << 20;

core::testing::TestServer& server() {
  static core::testing::TestServer instance([](const core::testing::ReceivedRequest&) {
    return core::testing::httpAnswer(200, std::string(kBodySize, 'x'), {});
  });
  return instance;
}

void relayBody(benchmark::State& state) {
  host::RelayClient client;
  const auto request = host::checkRequest("GET", server().origin() + "/body", {}, {});
  for (auto _ : state) {
    auto sink = std::make_shared<host::testing::RecordingSink>();
    client.start(request, sink);
    if (sink->waitForEnd() || sink->body().size() != kBodySize) state.SkipWithError("the relay fetch failed");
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
