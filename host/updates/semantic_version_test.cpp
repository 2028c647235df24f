#include "host/updates/semantic_version.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(SemanticVersion, OrdersReleasesAsTheCheckerMust) {
  struct Pair {
    const char* candidate;
    const char* running;
    bool newer;
  } cases[] = {
      {"0.1.27", "0.1.26", true},
      {"0.1.26", "0.1.26", false},
      {"0.1.25", "0.1.26", false},
      {"0.2.0", "0.1.99", true},
      {"1.0.0", "0.99.99", true},
      {"0.1.10", "0.1.9", true},  // numbers, not text
      {"v0.1.27", "0.1.26", true},
      {"1.0.0", "1.0.0-beta.2", true},  // a release is newer than its pre-releases
      {"1.0.0-beta.2", "1.0.0", false},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-beta", "1.0.0-alpha", true},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},  // words above numbers
      {"1.0.0+2", "1.0.0+1", true},                  // then build metadata
      {"1.0.0+1", "1.0.0", true},
      {"1.0.0", "1.0.0+1", false},
      // Either unreadable: any difference counts as newer.
      {"1.0", "1.0.0", true},
      {"1.0.0", "1.0", true},
      {"nightly", "nightly", false},
      {"01.0.0", "1.0.0", true},
      {"1.0.0-", "1.0.0", true},
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
  }
}

}  // namespace
}  // namespace velna::host
