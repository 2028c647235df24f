// One change of the messenger's state with 1,000 chats, each with an
// encrypted last message: the next snapshot copied from the last, one chat's
// record put anew, the order checked (and not sorted, as an unread count
// does not move a row) and the chat list watcher's check. References in the
// same run: copying a vector of 1,000 shared pointers (the least a snapshot
// of 1,000 shared records costs) and copying the 1,000 records themselves
// (what a snapshot cost while records were copied whole). Ratios last.
//   build-release/bench/bench_state_change
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/chats/chat_list.h"
#include "core/surface/chats_slices.h"

namespace {

using velna::core::ChatRecord;
using velna::core::ClientState;
using velna::core::Json;

constexpr int kChats = 1000;

Json chatRecord(int i) {
  const std::string id = "chat" + std::to_string(i);
  const Json member = {{"user", {{"id", "u" + std::to_string(i)}, {"display_name", "Person " + std::to_string(i)}}}};
  return Json{{"id", id},
              {"kind", "direct"},
              {"unread", 1},
              {"last_seq", 1},
              {"last_message_at", "2026-12-01T10:00:" + std::to_string(10 + i % 50) + ".000Z"},
              {"members", {member, {{"user", {{"id", "me"}, {"display_name", "Me"}}}}}},
              {"last_message",
               {{"id", "m" + std::to_string(i)},
                {"chat_id", id},
                {"seq", 1},
                {"kind", "message"},
                {"sender_id", "u" + std::to_string(i)},
                {"created_at", "2026-12-01T10:00:00.000Z"},
                {"envelope", {{"algorithm", "megolm"}, {"session_id", std::string(43, 's')}, {"ciphertext", std::string(600, 'c')}}}}}};
}

const ClientState& state() {
  static const ClientState shared = [] {
    ClientState made;
    made.me = {{"id", "me"}};
    for (int i = 0; i < kChats; ++i) {
      made.chats["chat" + std::to_string(i)] = chatRecord(i);
      made.previews["chat" + std::to_string(i)] = "Message " + std::to_string(i);
    }
    made.chatOrder = velna::core::chatOrder(made.chats);
    return made;
  }();
  return shared;
}

void BM_StateChange(benchmark::State& run) {
  std::int64_t unread = 0;
  for (auto _ : run) {
    ClientState next = state();
    Json chat = next.chats.at("chat500");
    chat["unread"] = ++unread;
    next.chats["chat500"] = std::move(chat);
    if (velna::core::orderMayDiffer(state().chats, next.chats)) next.chatOrder = velna::core::chatOrder(next.chats);
    benchmark::DoNotOptimize(velna::core::chatListDiffers(state(), next));
  }
}

void BM_ReferenceCopySharedPointers(benchmark::State& run) {
  std::vector<std::shared_ptr<const Json>> pointers;
  for (int i = 0; i < kChats; ++i) pointers.push_back(std::make_shared<const Json>(chatRecord(i)));
  for (auto _ : run) {
    std::vector<std::shared_ptr<const Json>> copy = pointers;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_ReferenceCopyRecords(benchmark::State& run) {
  std::map<std::string, Json> records;
  for (int i = 0; i < kChats; ++i) records["chat" + std::to_string(i)] = chatRecord(i);
  for (auto _ : run) {
    std::map<std::string, Json> copy = records;
    benchmark::DoNotOptimize(copy.size());
  }
}

BENCHMARK(BM_StateChange);
BENCHMARK(BM_ReferenceCopySharedPointers);
BENCHMARK(BM_ReferenceCopyRecords);

}  // namespace

int main(int argc, char** argv) {
  return velna::bench::runWithRatios(
      argc, argv,
      {{"state_change ratio change/shared pointers", "BM_StateChange", "BM_ReferenceCopySharedPointers"},
       {"state_change ratio change/copied records", "BM_StateChange", "BM_ReferenceCopyRecords"}});
}
