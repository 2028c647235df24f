/*
 * Tests the manifest parser on a full manifest that lists two platforms, and on inputs it must
 * refuse: non-JSON, wrong types, missing or empty fields, a manifest offering only another
 * platform, and text past the size limit.
 */
#include "host/updates/release_manifest.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(ReleaseManifest, ReadsThisPlatformsRelease) {
  // The other platform and unknown fields such as pub_date are ignored.
  const auto release = parseReleaseManifest(R"({"version":"0.2.0","notes":"Faster.","pub_date":"2026-12-01T10:00:00Z",
      "platforms":{"windows-x86_64":{"url":"https://x/w","signature":"w"},
                   "linux-x86_64":{"url":"https://x/velna","signature":"c2ln"}}})");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->notes, "Faster.");
  EXPECT_EQ(release->url, "https://x/velna");
  EXPECT_EQ(release->signature, "c2ln");
}

TEST(ReleaseManifest, RefusesWhatDoesNotOfferThisPlatform) {
  // Each case breaks one requirement, from an empty text to a platform entry that is a string
  // instead of an object.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"version":"0.2.0"})",
      R"({"version":"0.2.0","platforms":[]})",
      R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"s"}}})",
      R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
      R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":7,"signature":"s"}}})",
      R"({"version":2,"platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})",
      R"({"version":"","platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})",
      R"({"version":"0.2.0","platforms":{"linux-x86_64":"https://x"}})",
  };
  for (const char* text : cases) EXPECT_FALSE(parseReleaseManifest(text)) << text;
  // Valid JSON padded with whitespace past kManifestLimit is refused on size, before any parsing.
  const std::string padded = R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x","signature":"s"}}})" +
                             std::string(kManifestLimit, ' ');
  EXPECT_FALSE(parseReleaseManifest(padded)) << "an oversized manifest was read";
}

}  // namespace
}  // namespace velna::host
