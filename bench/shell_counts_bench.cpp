// Telling the frame's watchers whether a new snapshot changed the counts, over
// 2,000 chats: both snapshots' unread totals counted and compared, against
// comparing the two snapshots' chat records (what every list watcher already
// does for each change). Same run, same data; the ratio is printed last.
//   build-release/bench/bench_shell_counts
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_reporter.h"
#include "core/surface/shell_counts.h"

namespace {

using velna::core::ClientState;
using velna::core::Json;

constexpr int kChats = 2000;
constexpr const char* kNow = "2027-01-01T00:00:00.000Z";

ClientState makeState(int changedUnread) {
  ClientState state;
  for (int i = 0; i < kChats; ++i) {
    const std::string id = "chat" + std::to_string(i);
    Json chat = {{"id", id},
                 {"kind", i % 10 == 0 ? "channel" : "group"},
                 {"title", "Chat " + std::to_string(i)},
                 // A new message in the chat the record comparison reaches last.
                 {"unread", id == "chat999" ? changedUnread : i % 7},
                 {"archived", i % 13 == 0},
                 {"last_message_at", "2026-12-31T10:00:00.000Z"}};
    if (i % 5 == 0) chat["muted_until"] = "2027-06-01T00:00:00.000Z";
    state.chats[id] = std::move(chat);
  }
  return state;
}

const ClientState& before() {
  static const ClientState shared = makeState(1);
  return shared;
}

const ClientState& after() {
  static const ClientState shared = makeState(2);
  return shared;
}

void BM_ShellCountsDiffer(benchmark::State& run) {
  for (auto _ : run) benchmark::DoNotOptimize(velna::core::shellCountsDiffer(before(), after(), kNow));
  run.SetItemsProcessed(run.iterations() * kChats);
}

void BM_ReferenceCompareChats(benchmark::State& run) {
  for (auto _ : run) benchmark::DoNotOptimize(before().chats != after().chats);
  run.SetItemsProcessed(run.iterations() * kChats);
}

BENCHMARK(BM_ShellCountsDiffer);
BENCHMARK(BM_ReferenceCompareChats);

}  // namespace

int main(int argc, char** argv) {
  return velna::bench::runWithRatios(
      argc, argv, {{"shell_counts ratio counts/reference", "BM_ShellCountsDiffer", "BM_ReferenceCompareChats"}});
}
