/*
 * Checks which texts parseKeyList accepts and how keyListJson writes them, and that parseOlmKeys
 * wants exactly one curve25519 member.
 */
#include "core/crypto/key_list.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

TEST(KeyList, ParsesOnlyFlatObjectsOfTexts) {
  const struct {
    const char* json;
    const char* written;  // nullptr: refused
  } cases[] = {
      {R"({})", "{}"},
      {R"({"b":"K2","a":"K1"})", R"({"a":"K1","b":"K2"})"},
      {R"({"a":"K1","a":"K2"})", nullptr},
      {R"({"a":1})", nullptr},
      {R"({"a":{"b":"c"}})", nullptr},
      {R"(["a"])", nullptr},
      {R"({"a":"K1")", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto keys = parseKeyList(c.json);
    if (c.written == nullptr) {
      EXPECT_FALSE(keys.has_value()) << c.json;
    } else {
      ASSERT_TRUE(keys.has_value()) << c.json;
      EXPECT_EQ(keyListJson(*keys), c.written);
    }
  }
  // The value alone is kMaxKeyListText long, so the whole text exceeds the limit and is refused
  // before parsing.
  EXPECT_FALSE(parseKeyList("{\"a\":\"" + std::string(kMaxKeyListText, 'x') + "\"}").has_value());
}

TEST(KeyList, ReadsLibolmsNestedForm) {
  EXPECT_EQ(keyListJson(*parseOlmKeys(R"({"curve25519":{"AAAAAw":"k3","AAAAAQ":"k1"}})")),
            R"({"AAAAAQ":"k1","AAAAAw":"k3"})");
  // An extra ed25519 member makes the outer object size 2, so it is refused even though curve25519
  // is present.
  EXPECT_FALSE(parseOlmKeys(R"({"curve25519":{},"ed25519":{}})").has_value());
  EXPECT_FALSE(parseOlmKeys(R"({"ed25519":{}})").has_value());
}

}  // namespace
}  // namespace velna::core
