/*
 * Tests CoalescedWrites on a running loop. The fixture's source reads a map the test sets, and its
 * sink records every write in order. settle marks a marker key whose value is the number of writes
 * so far, then waits until that marker is the newest write, which shows that every earlier turn
 * has run.
 */
#include "core/chats/coalesced_writes.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::until;
using Written = std::vector<std::pair<std::string, Value>>;

// Values the test sets, and the writes in the order they were made.
struct Fixture {
  std::map<std::string, Value> values;
  Written written;
  CoalescedWrites writes{[this](const std::string& key) -> std::optional<Value> {
                           const auto found = values.find(key);
                           return found != values.end() ? std::optional<Value>(found->second) : std::nullopt;
                         },
                         [this](std::string key, Value value) { written.emplace_back(std::move(key), std::move(value)); }};

  void set(const std::string& key, Value value) {
    values[key] = std::move(value);
    writes.mark(key);
  }
  // Marks a fresh key and waits for its write: every turn before it has run.
  Task<void> settle() {
    // The marker's value is the current write count, so each settle differs from the last marker
    // written and is never suppressed as unchanged.
    const std::pair<std::string, Value> marker("marker", written.size());
    set(marker.first, marker.second);
    co_await until([&] { return !written.empty() && written.back() == marker; });
  }
};

TEST(CoalescedWrites, ABurstIsWrittenOnceWithItsLastValue) {
  runOnLoop([]() -> Task<void> {
    Fixture f;
    f.set("a", 1);
    f.set("b", 1);
    f.set("a", 2);
    EXPECT_TRUE(f.written.empty());  // nothing before the turn ends
    co_await f.settle();
    // Marked keys sit in a std::set and are written in key order, not mark order. a carries its
    // last value, 2, and the marker is written in the same turn.
    EXPECT_EQ(f.written, (Written{{"a", 2}, {"b", 1}, {"marker", 0}}));
  });
}

TEST(CoalescedWrites, AnUnchangedOrGoneValueIsNotWrittenAgain) {
  runOnLoop([]() -> Task<void> {
    Fixture f;
    f.set("a", 1);
    f.set("b", 1);
    co_await f.settle();
    f.set("a", 1);
    f.values.erase("b");
    f.writes.mark("b");
    co_await f.settle();
    f.set("a", 3);
    co_await f.settle();
    // The second settle writes nothing for a (still 1) or b (gone), only marker 3. The third
    // writes a as 3, then marker 4, because four writes existed when it was marked.
    EXPECT_EQ(f.written, (Written{{"a", 1}, {"b", 1}, {"marker", 0}, {"marker", 3}, {"a", 3}, {"marker", 4}}));
  });
}

TEST(CoalescedWrites, FlushWritesWhatIsMarkedAtOnceAndOnlyOnce) {
  runOnLoop([]() -> Task<void> {
    Fixture f;
    f.set("a", 1);
    // flush writes at once. The turn that mark already posted later finds nothing marked.
    f.writes.flush();
    EXPECT_EQ(f.written, (Written{{"a", 1}}));
    co_await f.settle();
    // The marker value is 1 because one write existed when settle began.
    EXPECT_EQ(f.written, (Written{{"a", 1}, {"marker", 1}}));
  });
}

}  // namespace
}  // namespace velna::core
