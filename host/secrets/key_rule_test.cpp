/*
 * Table test of the key rule at its edges: the 128- and 129-byte limits, the empty key, and keys
 * with a single disallowed character.
 */
#include "host/secrets/key_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::host {
namespace {

TEST(SecretKeyRule, AcceptsOnlyShortAsciiNames) {
  const struct {
    std::string key;
    bool allowed;
  } cases[] = {
      {"session-token", true},
      {"pending-sign-in-verifier", true},
      {"pending-link", true},
      {"pickle-key:u-7f3a-00b1", true},
      {"A.b_C-9:", true},
      {std::string(128, 'k'), true},
      {std::string(129, 'k'), false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"caf\xC3\xA9", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"semi;colon", false},
      {"star*", false},
  };
  // The case built with an explicit length keeps its embedded NUL. Streaming the key labels any
  // failing case.
  for (const auto& c : cases) EXPECT_EQ(isAllowedSecretKey(c.key), c.allowed) << c.key;
}

}  // namespace
}  // namespace velna::host
