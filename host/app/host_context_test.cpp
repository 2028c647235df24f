/*
 * Checks the derived helpers and the User-Agent against the fixed description in host_context.cpp,
 * so these expectations change whenever that description does.
 */
#include "host/app/host_context.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(HostContext, ConnectSourcesAreTheElevenPolicySourcesInOrder) {
  // EXPECT_EQ compares the vectors element by element, so both the content and the written order
  // of connect-src are pinned.
  const std::vector<std::string> expected{
      "'self'",
      "ipc:",
      "http://ipc.localhost",
      "https://*.velna.chat",
      "wss://*.velna.chat",
      "https://*.storage.dunmarrow.net",
      "https://media.dunmarrow.net",
      "http://localhost:*",
      "ws://localhost:*",
      "http://127.0.0.1:*",
      "ws://127.0.0.1:*",
      "velna-media:",
  };
  EXPECT_EQ(connectSources(), expected);
}

TEST(HostContext, PolicyHeaderAppendsScriptHashesToScriptSrcOnly) {
  const std::string header = policyHeader({"'sha256-AAA='", "'sha256-BBB='"});
  EXPECT_NE(header.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; "), std::string::npos);
  // The first and the last "sha256" found in the header belong to the two given hashes (the +1
  // skips each opening quote), so no other directive receives a hash.
  EXPECT_EQ(header.find("sha256"), header.find("'sha256-AAA='") + 1);
  EXPECT_EQ(header.rfind("sha256"), header.find("'sha256-BBB='") + 1);
  // Joining the directives must never leave an empty field between separators.
  EXPECT_EQ(header.find("; ;"), std::string::npos);
  EXPECT_EQ(policyHeader({}).find("sha256"), std::string::npos);
}

TEST(HostContext, UserAgentNamesProductVersionAndPlatform) {
  EXPECT_EQ(userAgent(), "Velna/0.1.26 (Linux)");
}

}  // namespace
}  // namespace velna::host
