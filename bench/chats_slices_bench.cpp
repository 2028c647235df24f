// Publishing a loaded conversation of 400 messages to the page: the view
// slice made from the snapshot (with every body's parsed blocks, from the
// cache kept across publications) and written as the bridge's JSON text,
// against writing the snapshot's own rows as JSON text unchanged (the least
// any publication does). A second ratio shows a first publication, which
// parses every body, against a republication. Same run, same data; the
// ratios are printed last.
//   build-release/bench/bench_chats_slices
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/chats/view_merge.h"
#include "core/content/dialect_cache.h"
#include "core/surface/chats_slices.h"

namespace {

using velna::core::ClientState;
using velna::core::Json;
using velna::core::View;

constexpr int kView = 400;

ClientState makeState() {
  ClientState state;
  state.me = {{"id", "me"}};
  state.chats["chat"] = Json{{"id", "chat"},
                             {"kind", "group"},
                             {"title", "Climbers"},
                             {"members", {{{"user", {{"id", "me"}}}}, {{"user", {{"id", "bob"}, {"display_name", "Bob"}}}}}}};
  View view;
  for (int seq = 1; seq <= kView; ++seq) {
    Json row = velna::core::displayRow({{"id", "m" + std::to_string(seq)},
                                        {"client_id", "c" + std::to_string(seq)},
                                        {"chat_id", "chat"},
                                        {"seq", seq},
                                        {"sender_id", seq % 3 == 0 ? "me" : "bob"},
                                        {"kind", "message"},
                                        {"created_at", "2027-01-01T00:00:00Z"}});
    row["content"] = {{"type", "text"}, {"body", "message *number* " + std::to_string(seq) + " with a https://link.example"}};
    if (seq % 2 == 0) row["content"]["format"] = "md";
    view.push_back(std::move(row));
  }
  state.messages["chat"] = std::make_shared<const View>(std::move(view));
  return state;
}

const ClientState& state() {
  static const ClientState shared = makeState();
  return shared;
}

void BM_ViewSlice(benchmark::State& run) {
  velna::core::DialectCache bodies;
  for (auto _ : run) benchmark::DoNotOptimize(velna::core::chatViewValue(state(), "chat", bodies).dump());
  run.SetItemsProcessed(run.iterations() * kView);
}

void BM_ViewSliceFirst(benchmark::State& run) {
  for (auto _ : run) {
    velna::core::DialectCache bodies;
    benchmark::DoNotOptimize(velna::core::chatViewValue(state(), "chat", bodies).dump());
  }
  run.SetItemsProcessed(run.iterations() * kView);
}

void BM_ReferenceDumpRows(benchmark::State& run) {
  for (auto _ : run) {
    Json rows = Json::array();
    for (const Json& row : *state().messages.at("chat")) rows.push_back(row);
    benchmark::DoNotOptimize(rows.dump());
  }
  run.SetItemsProcessed(run.iterations() * kView);
}

BENCHMARK(BM_ViewSlice);
BENCHMARK(BM_ViewSliceFirst);
BENCHMARK(BM_ReferenceDumpRows);

}  // namespace

int main(int argc, char** argv) {
  return velna::bench::runWithRatios(
      argc, argv,
      {{"chats_slices ratio view/reference", "BM_ViewSlice", "BM_ReferenceDumpRows"},
       {"chats_slices ratio first/republished view", "BM_ViewSliceFirst", "BM_ViewSlice"}});
}
