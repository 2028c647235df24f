// Sealed store against raw SQLite: set and get of the same JSON values, in
// the same run, so the ratio shows what the sealing layer costs (AES-256-GCM,
// key derivation once, the value's text, the lossless table encoding, the
// coroutine and executor hop). Raw SQLite here is what a minimal store must
// do anyway: the value's JSON text into the same WAL table, one statement
// per operation, and parsed again on read.
//
//   bench_sealed_store [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime/event_loop.h"
#include "core/runtime/task.h"
#include "core/store/database.h"
#include "core/store/sealed_store.h"
#include "core/store/worker_thread.h"

namespace {

using namespace velna::core;

constexpr int kKeys = 64;

// A chat message as the store keeps it, and a view of `count` of them.
Value messageView(int count) {
  Value view = Value::array();
  for (int i = 0; i < count; ++i) {
    view.push_back({{"id", "5d0c3e8a-1f4b-4c2e-9a61-" + std::to_string(100000000000 + i)},
                    {"chat_id", "0f9b2c1e-7d3a-4e5b-8c6d-2a1b3c4d5e6f"},
                    {"sender_id", "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"},
                    {"seq", 1000 + i},
                    {"created_at", "2025-03-14T09:26:53.589Z"},
                    {"content", {{"type", "text"}, {"text", "See you at the station at half past five, bring the map."}}},
                    {"status", "sent"}});
  }
  return view;
}

std::filesystem::path benchFolder() {
  auto folder = std::filesystem::temp_directory_path() / ("velna-bench-store-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// Runs `body` on a fresh event loop on this thread until it finishes.
void runOnLoop(const std::function<Task<void>()>& body) {
  EventLoop loop;
  loop.post([&] {
    spawn(withCaptures([&]() -> Task<void> {
      co_await body();
      loop.stop();
    }),
          [&](std::exception_ptr) { loop.stop(); });
  });
  loop.run();
}

std::vector<std::string> keyNames() {
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back("msgs:chat-" + std::to_string(i));
  return keys;
}

// SQLite skips writing a row whose bytes did not change; a sealed value
// changes on every write (a new IV), so every variant writes changed values.
void changeOnEveryWrite(Value& view, std::size_t i) { view[0]["seq"] = i; }

void setLabel(benchmark::State& state, const Value& value) {
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(value.dump().size()) + " B of JSON");
}

// --- raw SQLite -------------------------------------------------------------

struct RawTable {
  sqlite3* db = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* read = nullptr;
  explicit RawTable(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                       -1, &put, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &read, nullptr);
  }
  ~RawTable() {
    sqlite3_finalize(put);
    sqlite3_finalize(read);
    sqlite3_close(db);
  }
  void set(const std::string& key, const Value& value) {
    const std::string text = value.dump();
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(put, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_step(put);
    sqlite3_reset(put);
  }
  Value get(const std::string& key) {
    sqlite3_bind_text(read, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    Value value;
    if (sqlite3_step(read) == SQLITE_ROW) {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(read, 0));
      value = Value::parse(data, data + sqlite3_column_bytes(read, 0));
    }
    sqlite3_reset(read);
    return value;
  }
};

void RawSqliteSet(benchmark::State& state) {
  Value value = messageView(static_cast<int>(state.range(0)));
  const auto keys = keyNames();
  RawTable table(benchFolder() / "raw.sqlite");
  std::size_t i = 0;
  for (auto _ : state) {
    changeOnEveryWrite(value, i);
    table.set(keys[i++ % kKeys], value);
  }
  setLabel(state, value);
}

void RawSqliteGet(benchmark::State& state) {
  const Value value = messageView(static_cast<int>(state.range(0)));
  const auto keys = keyNames();
  RawTable table(benchFolder() / "raw.sqlite");
  for (const auto& key : keys) table.set(key, value);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.get(keys[i++ % kKeys]));
  setLabel(state, value);
}

// --- the store ----------------------------------------------------------------

enum class Layer { Table, Sealed };

Executor inlineExecutor() {
  return [](std::function<void()> work) { work(); };
}

void storeBench(benchmark::State& state, Layer layer, bool write, Executor executor) {
  Value value = messageView(static_cast<int>(state.range(0)));
  auto keys = keyNames();
  // The table layer is measured under keys that are not sealed.
  if (layer == Layer::Table) {
    for (auto& key : keys) key.replace(0, 4, "plain");
  }
  const auto folder = benchFolder();
  runOnLoop([&]() -> Task<void> {
    co_await Database::destroy(folder, "velna-bench", executor);
    Database table = co_await Database::open(folder, "velna-bench", executor);
    SealedStore store(table, []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(32, 7)); });
    for (const auto& key : keys) co_await store.set(key, value);
    std::size_t i = 0;
    for (auto _ : state) {
      const std::string& key = keys[i++ % kKeys];
      if (write) {
        changeOnEveryWrite(value, i);
        co_await store.set(key, value);
      } else {
        auto read = co_await store.get(key);
        benchmark::DoNotOptimize(read);
      }
    }
  });
  setLabel(state, value);
}

void TableSet(benchmark::State& state) { storeBench(state, Layer::Table, true, inlineExecutor()); }
void TableGet(benchmark::State& state) { storeBench(state, Layer::Table, false, inlineExecutor()); }
void SealedSet(benchmark::State& state) { storeBench(state, Layer::Sealed, true, inlineExecutor()); }
void SealedGet(benchmark::State& state) { storeBench(state, Layer::Sealed, false, inlineExecutor()); }
void SealedSetOnWorker(benchmark::State& state) {
  WorkerThread worker;
  storeBench(state, Layer::Sealed, true, worker.executor());
}
void SealedGetOnWorker(benchmark::State& state) {
  WorkerThread worker;
  storeBench(state, Layer::Sealed, false, worker.executor());
}

// One draft-sized value (1 message) and one chat view (50 messages); wall
// time, since the worker variants spend theirs on another thread.
BENCHMARK(RawSqliteSet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(TableSet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(SealedSet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(SealedSetOnWorker)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(RawSqliteGet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(TableGet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(SealedGet)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(SealedGetOnWorker)->Arg(1)->Arg(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(benchFolder(), ignored);
  return 0;
}
