/*
 * Sets two variables for the web process, one present in the session and one absent. It checks
 * that the environment holds the latest value while sessionValues keeps the session's value,
 * listed once.
 */
#include "host/app/child_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/app/testing/temp_home.h"

namespace velna::host {
namespace {

using testing::ScopedEnv;

std::optional<std::string> sessionValue(const std::string& name) {
  for (const auto& variable : sessionValues()) {
    // Turns "unset in the session" into "(unset)", so it differs from a variable never set through
    // setForWebProcess, which gives nullopt.
    if (variable.name == name) return variable.value.value_or("(unset)");
  }
  return std::nullopt;
}

TEST(ChildEnvironment, KeepsTheSessionsValueOfEveryVariableSetForTheWebProcess) {
  // These set up the session state the cases start from: one variable given, one absent.
  const ScopedEnv given("VELNA_TEST_GIVEN", "session");
  const ScopedEnv unset("VELNA_TEST_UNSET", std::nullopt);
  setForWebProcess("VELNA_TEST_GIVEN", "web 1");
  setForWebProcess("VELNA_TEST_GIVEN", "web 2");  // still the session's value, listed once
  setForWebProcess("VELNA_TEST_UNSET", "web");

  EXPECT_STREQ(std::getenv("VELNA_TEST_GIVEN"), "web 2");
  EXPECT_STREQ(std::getenv("VELNA_TEST_UNSET"), "web");
  EXPECT_EQ(sessionValue("VELNA_TEST_GIVEN"), "session");
  EXPECT_EQ(sessionValue("VELNA_TEST_UNSET"), "(unset)");
  EXPECT_EQ(sessionValue("VELNA_TEST_NEVER_SET"), std::nullopt);
  int listed = 0;
  // Counts the entries to show that the second call added no duplicate.
  for (const auto& variable : sessionValues()) listed += variable.name == "VELNA_TEST_GIVEN" ? 1 : 0;
  EXPECT_EQ(listed, 1);
}

}  // namespace
}  // namespace velna::host
