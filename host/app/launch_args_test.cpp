/*
 * Tests the command-line rules. This file is also compiled with the release definitions, and the
 * #error stops that compilation if VELNA_AUTOMATION is defined together with
 * VELNA_RELEASE_RULES_TEST.
 */
#include "host/app/launch_args.h"

#include <gtest/gtest.h>

#if defined(VELNA_RELEASE_RULES_TEST) && defined(VELNA_AUTOMATION)
#error "the release rules are compiled as an automation build"
#endif

namespace velna::host {
namespace {

TEST(LaunchArgs, HiddenOnlyAsAWholeArgument) {
  // Each case pairs an argv with the expected flag. Only the exact, case-sensitive "--hidden"
  // placed after argv[0] counts.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"velna", "--hidden"}, true},
      {{"velna", "velna://chat/1", "--hidden"}, true},
      {{"velna"}, false},
      {{"velna", "--hidden=true"}, false},
      {{"velna", "-hidden"}, false},
      {{"velna", "--HIDDEN"}, false},
      {{"velna", " --hidden"}, false},
      {{"--hidden"}, false},  // the program's own name is never interpreted
  };
  // argv.back() labels any failing case in the test output.
  for (const auto& [argv, hidden] : cases) EXPECT_EQ(parseLaunchArgs(argv).hidden, hidden) << argv.back();
}

TEST(LaunchArgs, PicksVelnaLinksInOrder) {
  // Only the two arguments that start with the scheme in some letter case and carry more after the
  // colon count. A bare scheme, a longer scheme name and a path that merely contains the scheme
  // are all refused.
  const auto args = parseLaunchArgs({"velna", "velna://chat/a", "--x", "https://velna.chat/j/1", "VELNA://call/b",
                                     "velna:", "velnax://y", "/tmp/velna://z"});
  EXPECT_EQ(args.links, (std::vector<std::string>{"velna://chat/a", "VELNA://call/b"}));
}

// Built twice: in the checked build and with a release build's definitions
// (velna_release_rules_tests), where both must be ignored.
TEST(LaunchArgs, AutomationAndLocalServerOnlyInAutomationBuilds) {
#ifdef VELNA_AUTOMATION
  const bool automationBuild = true;
#else
  const bool automationBuild = false;
#endif
  // In a release-rules build both "--automation" and the server address are ignored. A null server
  // yields an empty string in every build.
  EXPECT_EQ(parseLaunchArgs({"velna", "--automation"}).automation, automationBuild);
  EXPECT_EQ(buildServerAddress("http://127.0.0.1:8470"), automationBuild ? "http://127.0.0.1:8470" : "");
  EXPECT_EQ(buildServerAddress(nullptr), "");
}

}  // namespace
}  // namespace velna::host
