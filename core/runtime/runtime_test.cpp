/*
 * Tests for the runtime pieces. Each body runs as a coroutine on a fresh loop via runOnLoop, and
 * until() polls for work that spawn() left running.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/cancellation.h"
#include "core/runtime/deferred.h"
#include "core/runtime/event_loop.h"
#include "core/runtime/locks.h"
#include "core/runtime/blocking_call.h"
#include "core/runtime/single_flight.h"
#include "core/runtime/task.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::until;

using namespace std::chrono_literals;

Task<int> answer(int value) { co_return value; }
Task<int> failing() {
  throw std::runtime_error("boom");
  co_return 0;
}

TEST(Task, ValuesAndExceptionsReachTheAwaiter) {
  runOnLoop([]() -> Task<void> {
    EXPECT_EQ(co_await answer(41) + 1, 42);
    EXPECT_THROW(co_await failing(), std::runtime_error);
    // A long chain of synchronous completions must not grow the stack.
    int sum = 0;
    // Each answer(1) finishes while it is being started, so Task::await_suspend returns false and
    // the loop continues without nesting frames.
    for (int i = 0; i < 100000; ++i) sum += co_await answer(1);
    EXPECT_EQ(sum, 100000);
  });
}

TEST(Deferred, EveryWaiterGetsTheOutcomeAfterTheSettlerReturns) {
  runOnLoop([]() -> Task<void> {
    Deferred<std::string> result;
    std::vector<std::string> seen;
    auto waiter = [&](std::string name) -> Task<void> { seen.push_back(name + "=" + co_await result); };
    spawn(waiter("a"));
    spawn(waiter("b"));
    // resolve only posts the waiters' resumptions, so this coroutine keeps running and records
    // "settled" before "a=x" and "b=x". The second resolve is ignored because the Deferred is
    // already settled.
    result.resolve("x");
    seen.push_back("settled");  // waiters have not run yet
    result.resolve("ignored");
    co_await until([&] { return seen.size() == 3; });
    EXPECT_EQ(seen, (std::vector<std::string>{"settled", "a=x", "b=x"}));
    EXPECT_EQ(co_await result, "x");  // already settled: no wait
  });
}

TEST(Timers, SleepsAndStopsEarlyOnCancellation) {
  runOnLoop([]() -> Task<void> {
    const auto start = std::chrono::steady_clock::now();
    co_await sleepFor(20ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);

    CancellationSource source;
    bool cancelled = false;
    spawn(withCaptures([&]() -> Task<void> {
      try {
        // An hour-long sleep ends only through cancel(), which cancels the timer and makes
        // sleepFor raise Cancelled.
        co_await sleepFor(std::chrono::hours(1), source.token());
      } catch (const Cancelled&) {
        cancelled = true;
      }
    }));
    co_await sleepFor(1ms);
    source.cancel();
    co_await until([&] { return cancelled; });
    // A token that is already cancelled makes sleepFor throw before it sets any timer.
    EXPECT_THROW(co_await sleepFor(1ms, source.token()), Cancelled);
  });
}

TEST(SingleFlight, CallersDuringARunShareItsOutcome) {
  runOnLoop([]() -> Task<void> {
    SingleFlight<int> flight;
    int runs = 0;
    Signal gate;
    auto operation = [&]() -> Task<int> {
      ++runs;
      co_await gate;
      co_return runs * 10;
    };
    std::vector<int> results;
    for (int i = 0; i < 3; ++i) {
      // The first caller starts operation. The other two find current_ set and await the same
      // Deferred, so all three get 10 from the single run.
      spawn(withCaptures([&]() -> Task<void> { results.push_back(co_await flight.run(operation)); }));
    }
    EXPECT_TRUE(flight.running());
    gate.resolve({});
    co_await until([&] { return results.size() == 3; });
    EXPECT_EQ(results, (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(flight.running());
    // current_ was reset after the first run, so this call runs operation again: runs becomes 2,
    // which gives 20.
    EXPECT_EQ(co_await flight.run(operation), 20);  // a later call runs again

    auto broken = []() -> Task<int> { co_return co_await failing(); };
    EXPECT_THROW(co_await flight.run(broken), std::runtime_error);
    EXPECT_FALSE(flight.running());
  });
}

TEST(PriorityLock, UrgentWaitersGoFirstAndEachInOrder) {
  runOnLoop([]() -> Task<void> {
    PriorityLock lock;
    std::vector<std::string> order;
    auto holder = co_await lock.acquire();
    auto worker = [&](std::string name, Urgency urgency) -> Task<void> {
      auto guard = co_await lock.acquire(urgency);
      order.push_back(name);
      co_await sleepFor(1ms);  // holds the lock across a wait
    };
    spawn(worker("background-1", Urgency::Background));
    spawn(worker("urgent-1", Urgency::Urgent));
    spawn(worker("background-2", Urgency::Background));
    spawn(worker("urgent-2", Urgency::Urgent));
    EXPECT_EQ(lock.waiting(), 4u);
    // Each release hands the lock to the next waiter: urgent-1 and urgent-2 in arrival order, then
    // the background ones. held() turns false only after background-2 releases with no one
    // waiting.
    holder.unlock();
    co_await until([&] { return !lock.held(); });
    EXPECT_EQ(order, (std::vector<std::string>{"urgent-1", "urgent-2", "background-1", "background-2"}));
    EXPECT_FALSE(lock.held());
  });
}

TEST(KeyedQueue, SameKeyInOrderOtherKeysIndependent) {
  runOnLoop([]() -> Task<void> {
    KeyedQueue queue;
    std::vector<std::string> order;
    auto job = [&](std::string key, std::string name, int ms) -> Task<void> {
      auto guard = co_await queue.acquire(key);
      order.push_back(name + ">");
      co_await sleepFor(std::chrono::milliseconds(ms));
      order.push_back("<" + name);
    };
    spawn(job("a", "a1", 20));
    spawn(job("a", "a2", 1));
    spawn(job("b", "b1", 1));
    // a2 queues behind a1 under key "a", while b1 takes key "b" at once and finishes after 1 ms.
    // The last release of each key finds no waiters and erases the key, leaving no active keys.
    co_await until([&] { return order.size() == 6; });
    // b1 ran while a1 held key "a"; a2 waited for a1.
    EXPECT_EQ(order, (std::vector<std::string>{"a1>", "b1>", "<b1", "<a1", "a2>", "<a2"}));
    EXPECT_EQ(queue.activeKeys(), 0u);
  });
}

TEST(BlockingCall, RunsElsewhereAndResumesOnTheLoop) {
  std::thread::id loopThread;
  std::vector<std::thread> workers;
  runOnLoop([&]() -> Task<void> {
    loopThread = std::this_thread::get_id();
    // Each piece of work gets a new thread, and all of them are joined after the loop has
    // finished.
    auto onThread = [&workers](std::function<void()> work) { workers.emplace_back(std::move(work)); };
    std::thread::id workThread;
    BlockingCall find(onThread, [&] {
      workThread = std::this_thread::get_id();
      return 7;
    });
    const int value = co_await find;
    EXPECT_EQ(value, 7);
    // The work ran off the loop thread, and the coroutine resumed back on it.
    EXPECT_NE(workThread, loopThread);
    EXPECT_EQ(std::this_thread::get_id(), loopThread);
    // An exception thrown by the work reaches the co_await.
    BlockingCall fail(onThread, []() -> int { throw std::runtime_error("disk"); });
    EXPECT_THROW(co_await fail, std::runtime_error);
    // Work that owns memory is neither leaked nor freed twice.
    auto shared = std::make_shared<std::string>(1000, 'k');
    {
      BlockingCall join(onThread, [shared, text = std::string(500, 't')] { return *shared + text; });
      EXPECT_EQ((co_await join).size(), 1500u);
    }
    // Once the BlockingCall is gone, only the local pointer holds the string, so the work's copy
    // of it was released.
    EXPECT_EQ(shared.use_count(), 1);
  });
  for (auto& worker : workers) worker.join();
}

}  // namespace
}  // namespace velna::core
