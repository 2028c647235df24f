#include "host/app/launch_args.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(LaunchArgs, HiddenOnlyAsAWholeArgument) {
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
  for (const auto& [argv, hidden] : cases) EXPECT_EQ(parseLaunchArgs(argv).hidden, hidden) << argv.back();
}

TEST(LaunchArgs, PicksVelnaLinksInOrder) {
  const auto args = parseLaunchArgs({"velna", "velna://chat/a", "--x", "https://velna.chat/j/1", "VELNA://call/b",
                                     "velna:", "velnax://y", "/tmp/velna://z"});
  EXPECT_EQ(args.links, (std::vector<std::string>{"velna://chat/a", "VELNA://call/b"}));
}

TEST(LaunchArgs, AutomationOnlyInAutomationBuilds) {
#ifdef VELNA_AUTOMATION
  EXPECT_TRUE(parseLaunchArgs({"velna", "--automation"}).automation);
#else
  EXPECT_FALSE(parseLaunchArgs({"velna", "--automation"}).automation);
#endif
}

}  // namespace
}  // namespace velna::host
