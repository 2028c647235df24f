// The sealed upload spool against a plain file copy of the same bytes, in
// the same run: putting a file (sealing, pieces of 8 MiB through the host
// spool, each committed to stable storage) and reading it back whole
// (opening and checking every chunk). The reference writes the bytes to one
// file and flushes it once, and reads them back, which is the least any
// spool that survives a crash must do.
//
//   bench_spool [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/runtime/testing/run_on_loop.h"
#include "core/spool/host_spool_store.h"
#include "core/spool/prefix_spool_store.h"
#include "core/spool/sealed_spool.h"
#include "core/store/worker_thread.h"
#include "host/io/file_descriptor.h"
#include "host/io/upload_spool.h"

namespace {

using namespace velna;
namespace fs = std::filesystem;

// Named after the process id, so every call in one run returns the same folder and parallel runs
// never share one. Each call also creates it, so a benchmark can write into it even after an
// earlier one removed it.
fs::path benchFolder() {
  auto folder = fs::temp_directory_path() / ("velna-bench-spool-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

// Deterministic bytes, so the spool and the plain file handle the same content. Byte i is the low
// eight bits of i * 31 + i / 4093; for example, i = 4093 gives 126884, which is stored as 164.
core::Bytes content(std::int64_t size) {
  core::Bytes bytes(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 4093);
  return bytes;
}

// Members are built in declaration order, so worker and host exist before sealed takes host and
// worker.executor(). Moving sealed above them would hand it unbuilt objects. The key source yields
// 32 bytes of value 9 on every call.
struct Spool {
  Spool()
      : host([folder = benchFolder()] { return std::optional<fs::path>(folder); }),
        sealed(std::make_shared<core::PrefixSpoolStore>(std::make_shared<core::HostSpoolStore>(host, worker.executor()),
                                                        "bench-user"),
               [] () -> core::Task<core::SecretBytes> { co_return core::SecretBytes::copyOf(core::Bytes(32, 9)); }) {}
  // The body runs before the members are destroyed, so the folder is removed while the worker
  // still exists.
  ~Spool() { fs::remove_all(benchFolder()); }

  core::WorkerThread worker;
  host::FolderSpool host;
  core::SealedSpool sealed;
};

// Every pass puts under the one key "item", so each put writes over the last. A false result
// throws and ends the run.
void SealedSpoolPut(benchmark::State& state) {
  Spool spool;
  auto file = std::make_shared<core::BytesSource>(content(state.range(0)));
  for (auto _ : state) {
    core::testing::runOnLoop([&]() -> core::Task<void> {
      if (!co_await spool.sealed.put("item", file)) throw std::runtime_error("put failed");
    });
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void SealedSpoolRead(benchmark::State& state) {
  Spool spool;
  auto file = std::make_shared<core::BytesSource>(content(state.range(0)));
  // One untimed put before the loop, so the timed passes only open, check and read back the whole
  // item.
  core::testing::runOnLoop([&]() -> core::Task<void> { co_await spool.sealed.put("item", file); });
  for (auto _ : state) {
    core::testing::runOnLoop([&]() -> core::Task<void> {
      auto source = co_await spool.sealed.open("item");
      const core::Bytes bytes = co_await source->read(0, source->size());
      benchmark::DoNotOptimize(bytes.data());
    });
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void PlainFileWrite(benchmark::State& state) {
  const fs::path file = benchFolder() / "plain";
  const core::Bytes bytes = content(state.range(0));
  for (auto _ : state) {
    host::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    host::writeAll(fd.get(), core::asText(bytes));
    host::syncFile(fd.get());
  }
  // Removes the whole shared folder; the next benchmark recreates it through benchFolder().
  fs::remove_all(benchFolder());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void PlainFileRead(benchmark::State& state) {
  const fs::path file = benchFolder() / "plain";
  {
    host::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // Written once outside the timed loop and not synced, so the passes only open and read.
    host::writeAll(fd.get(), core::asText(content(state.range(0))));
  }
  for (auto _ : state) {
    host::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    core::Bytes bytes(static_cast<std::size_t>(state.range(0)));
    host::readAllAt(fd.get(), bytes, 0);
    benchmark::DoNotOptimize(bytes.data());
  }
  fs::remove_all(benchFolder());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 32 << 20 is 33,554,432 bytes (32 MiB), which is four 8 MiB pieces for the spool.
constexpr std::int64_t kSize = 32 << 20;

}  // namespace

BENCHMARK(PlainFileWrite)->Arg(kSize)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SealedSpoolPut)->Arg(kSize)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFileRead)->Arg(kSize)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SealedSpoolRead)->Arg(kSize)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
