/*
 * Tests that concurrent requests for one address share a single fetch, that outcomes are
 * remembered, and that capacity evicts the oldest addresses. Both tests run on a loop through
 * runOnLoop and count fetches per address.
 */
#include "core/content/preview_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::until;

TEST(PreviewMemory, ConcurrentAsksShareOneFetchAndAnswersAreRemembered) {
  runOnLoop([]() -> Task<void> {
    std::map<std::string, int> fetches;
    // The gate holds every fetch open so all four asks are under way before any finishes. That
    // forces the two a.test asks to share one fetch.
    Signal gate;
    PreviewMemory memory([&](std::string url) -> Task<PreviewMemory::Preview> {
      ++fetches[url];
      co_await gate;
      if (url == "https://down.test/") throw std::runtime_error("offline");
      if (url == "https://empty.test/") co_return std::nullopt;
      co_return nlohmann::json{{"url", url}, {"title", "T"}};
    });
    std::vector<std::string> seen;
    auto ask = [&](std::string url) -> Task<void> {
      const auto preview = co_await memory.preview(url);
      seen.push_back(preview ? preview->at("title").get<std::string>() : "none");
    };
    for (const char* url : {"https://a.test/", "https://a.test/", "https://down.test/", "https://empty.test/"}) {
      spawn(ask(url));
    }
    gate.resolve({});
    // Waits until all four spawned asks have recorded an answer.
    co_await until([&] { return seen.size() == 4; });
    // Sorted because the test does not fix the order in which the asks finish.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"T", "T", "none", "none"}));
    // Remembered, failures and empties included: no second fetch.
    for (const char* url : {"https://a.test/", "https://down.test/", "https://empty.test/"}) {
      auto again = ask(url);  // named: no temporary string inside the co_await
      co_await again;
    }
    EXPECT_EQ(fetches, (std::map<std::string, int>{{"https://a.test/", 1}, {"https://down.test/", 1},
                                                   {"https://empty.test/", 1}}));
  });
}

TEST(PreviewMemory, KeepsOnlyTheMostRecentlyFetchedAddresses) {
  runOnLoop([]() -> Task<void> {
    int fetches = 0;
    PreviewMemory memory([&](std::string url) -> Task<PreviewMemory::Preview> {
      ++fetches;
      co_return nlohmann::json{{"url", url}};
    });
    auto fetch = [&](std::size_t i) -> Task<void> {
      auto preview = memory.preview("https://" + std::to_string(i) + ".test/");
      co_await preview;
    };
    // Fetches addresses 0 through 100, which is 101 fetches. The last one evicts address 0,
    // leaving kCapacity remembered.
    for (std::size_t i = 0; i <= PreviewMemory::kCapacity; ++i) co_await fetch(i);
    EXPECT_EQ(memory.remembered(), PreviewMemory::kCapacity);
    co_await fetch(100);  // newest: remembered
    // The count is still 101, so address 100 was served from memory.
    EXPECT_EQ(fetches, 101);
    co_await fetch(0);  // oldest: forgotten, fetched again
    EXPECT_EQ(fetches, 102);
  });
}

}  // namespace
}  // namespace velna::core
