// Merging a synchronisation page of 200 messages into a loaded view of 400
// (display rows, de-duplication, relations, ordering, statuses and the
// stored tail), against the least any client does with such a page: read
// the 200 records and append them to a copy of the view. Same run, same
// data; the ratio is printed last.
//   build-release/bench/bench_chats_merge
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/chats/message_status.h"
#include "core/chats/records.h"
#include "core/chats/view_merge.h"

namespace {

using velna::core::Json;
using velna::core::View;

constexpr int kView = 400;
constexpr int kPage = 200;

Json stored(int seq) {
  return {{"id", "m" + std::to_string(seq)},
          {"client_id", "c" + std::to_string(seq)},
          {"chat_id", "chat"},
          {"seq", seq},
          {"sender_id", seq % 3 == 0 ? "me" : "bob"},
          {"kind", "message"},
          {"created_at", "2027-01-01T00:00:00Z"},
          {"envelope", {{"ciphertext", std::string(120, 'x')}}}};
}

struct Data {
  View view;
  std::string page;  // the service's answer text
  Json chat = {{"id", "chat"},
               {"members", {{{"user", {{"id", "me"}}}}, {{"user", {{"id", "bob"}}}, {"read_seq", 500}, {"delivered_seq", 550}}}}};
  Data() {
    for (int seq = 1; seq <= kView; ++seq) {
      Json row = velna::core::displayRow(stored(seq));
      row["content"] = {{"type", "text"}, {"body", "message " + std::to_string(seq)}};
      view.push_back(std::move(row));
    }
    Json list = Json::array();
    for (int seq = kView - 10; seq <= kView + kPage - 11; ++seq) list.push_back(stored(seq));  // overlaps by ten
    page = list.dump();
  }
};

const Data& data() {
  static const Data shared;
  return shared;
}

void BM_MergeSyncPage(benchmark::State& state) {
  for (auto _ : state) {
    const Json answer = Json::parse(data().page);
    velna::core::DecodedBatch batch;
    for (const Json& record : answer) {
      const auto message = velna::core::readStoredMessage(record);
      if (!message) continue;
      Json row = velna::core::displayRow(*message);
      row["content"] = {{"type", "text"}, {"body", "new"}};
      batch.rows.push_back(std::move(row));
    }
    View merged = velna::core::mergeIntoView(data().view, batch);
    velna::core::applyStatuses(merged, data().chat, "me");
    benchmark::DoNotOptimize(velna::core::confirmedTail(merged, 400));
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

void BM_ReferenceReadAndAppend(benchmark::State& state) {
  for (auto _ : state) {
    const Json answer = Json::parse(data().page);
    View next = data().view;
    for (const Json& record : answer) next.push_back(record);
    benchmark::DoNotOptimize(next);
  }
  state.SetItemsProcessed(state.iterations() * kPage);
}

BENCHMARK(BM_MergeSyncPage);
BENCHMARK(BM_ReferenceReadAndAppend);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto merge = reporter.times.find("BM_MergeSyncPage");
  const auto reference = reporter.times.find("BM_ReferenceReadAndAppend");
  if (merge != reporter.times.end() && reference != reporter.times.end() && reference->second > 0) {
    std::printf("chats_merge ratio merge/reference: %.2f\n", merge->second / reference->second);
  }
  return 0;
}
