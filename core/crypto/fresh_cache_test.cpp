// The cache's sharing and newest-load-wins rules, with loads the test settles
// by hand; and the crypto lock's order.
#include "core/crypto/fresh_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/crypto/crypto_lock.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/store/store_test_support.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using Json = nlohmann::json;

// Loads that wait until the test answers them, in the order they started.
struct HeldLoads {
  std::vector<Deferred<Json>> pending;
  FreshCache::Loader loader() {
    return [this]() -> Task<Json> {
      Deferred<Json> answer;
      pending.push_back(answer);
      co_return co_await answer;
    };
  }
};

// Lets everything already queued on the loop run first.
struct NextTurn {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { EventLoop::current()->post([handle] { handle.resume(); }); }
  void await_resume() const noexcept {}
};

// Starts a read that keeps running on its own; its outcome lands in `into`.
void startRead(FreshCache& cache, bool force, FreshCache::Loader load, std::optional<Json>& into) {
  spawn(withCaptures([&cache, force, load, &into]() -> Task<void> { into = co_await cache.read("u", force, load); }));
}

TEST(FreshCache, ConcurrentReadsShareOneLoadAndOnlyTheNewestLoadWrites) {
  runOnLoop([]() -> Task<void> {
    const auto start = std::chrono::steady_clock::time_point{};
    FreshCache cache([start] { return start; });
    HeldLoads loads;
    std::optional<Json> first, second, older, newer;
    startRead(cache, false, loads.loader(), first);
    startRead(cache, false, loads.loader(), second);
    VELNA_CO_ASSERT(loads.pending.size() == 1);
    loads.pending[0].resolve("one");
    co_await cache.read("u", false, loads.loader());  // fresh now: answers at once
    EXPECT_EQ(first, Json("one"));
    EXPECT_EQ(second, Json("one"));

    // Two forced loads; the older answers last and must not overwrite.
    startRead(cache, true, loads.loader(), older);
    startRead(cache, true, loads.loader(), newer);
    VELNA_CO_ASSERT(loads.pending.size() == 3);
    loads.pending[2].resolve("newer");
    loads.pending[1].resolve("older");
    for (int turn = 0; turn < 10 && !(older && newer); ++turn) {
      NextTurn next;
      co_await next;
    }
    EXPECT_EQ(older, Json("older"));  // each reader still gets its own answer
    EXPECT_EQ(cache.peek("u"), Json("newer"));
  });
}

TEST(FreshCache, AFailedLoadReachesItsReaderAndLeavesNoLoadBehind) {
  runOnLoop([]() -> Task<void> {
    FreshCache cache({});
    FreshCache::Loader failing = []() -> Task<Json> {
      throw std::runtime_error("offline");
      co_return Json();
    };
    std::string failure;
    try {
      co_await cache.read("u", false, failing);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, "offline");
    FreshCache::Loader working = []() -> Task<Json> { co_return Json("back"); };
    EXPECT_EQ(co_await cache.read("u", false, working), Json("back"));
  });
}

TEST(CryptoLock, UrgentWorkOvertakesQueuedBackgroundWork) {
  runOnLoop([]() -> Task<void> {
    CryptoLock lock;
    std::vector<std::string> order;
    Signal release;
    std::vector<Signal> done(3);
    auto queue = [&](std::string name, bool urgent, Signal finished, std::optional<Signal> hold) {
      spawn(withCaptures([&lock, &order, name, urgent, finished, hold]() mutable -> Task<void> {
        std::function<Task<bool>()> work = [&order, name, hold]() -> Task<bool> {
          order.push_back(name);
          if (hold) co_await *hold;
          co_return true;
        };
        co_await lock.run(work, {.urgent = urgent});
        finished.resolve({});
      }));
    };
    queue("holder", false, done[0], release);
    queue("background", false, done[1], std::nullopt);
    queue("urgent", true, done[2], std::nullopt);
    EXPECT_EQ(lock.waiting(), 2u);
    release.resolve({});
    for (const Signal& finished : done) co_await finished;
    EXPECT_EQ(order, (std::vector<std::string>{"holder", "urgent", "background"}));
  });
}

}  // namespace
}  // namespace velna::core
