/*
 * Checks the exact printed Update parameters for a count of zero, one and the largest unsigned
 * 32-bit value.
 */
#include "host/notify/launcher_badge.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::host {
namespace {

// Sinks the floating result so that the unref frees it. Printing with type annotations is why
// counts read as <int64 N>.
std::string printed(GVariant* value) {
  g_variant_ref_sink(value);
  gchar* text = g_variant_print(value, TRUE);
  std::string result(text);
  g_free(text);
  g_variant_unref(value);
  return result;
}

TEST(LauncherBadge, CountShownOnlyWhenNotZero) {
  const struct {
    std::uint32_t count;
    std::string update;
  } cases[] = {
      {0, "('application://com.dunmarrow.velna.desktop', {'count': <int64 0>, 'count-visible': <false>})"},
      {1, "('application://com.dunmarrow.velna.desktop', {'count': <int64 1>, 'count-visible': <true>})"},
      {4294967295u,
       "('application://com.dunmarrow.velna.desktop', {'count': <int64 4294967295>, 'count-visible': <true>})"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(launcherEntryUpdate("com.dunmarrow.velna.desktop", c.count)), c.update);
}

}  // namespace
}  // namespace velna::host
