/*
 * Table-driven tests for stored message revalidation. Each case pairs a stored JSON text with the
 * expected result, where "null" means the entry is dropped. The cases cover the required id and
 * seq, content normalization and the malformed marking, reaction filtering, and the edit fields. A
 * second test checks that the view keeps only the survivors, in order.
 */
#include "core/content/stored_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::core {
namespace {

using nlohmann::json;

// Each case is parsed and checked the same way, and the case name is attached to any failure.
TEST(StoredMessages, Table) {
  struct Case {
    const char* name;
    const char* stored;
    const char* expected;  // null when the entry is dropped
  };
  const std::vector<Case> cases = {
      {"kept", R"({"id":"m1","seq":4,"content":{"type":"text","body":"hi","junk":1},"status":"read"})",
       R"({"id":"m1","seq":4,"content":{"type":"text","body":"hi"},"status":"read"})"},
      {"no id", R"({"seq":4,"content":null})", "null"},
      {"id not text", R"({"id":4,"seq":4})", "null"},
      {"seq not a number", R"({"id":"m1","seq":"4"})", "null"},
      {"null content stays", R"({"id":"m1","seq":0,"content":null,"problem":"missing_key"})",
       R"({"id":"m1","seq":0,"content":null,"problem":"missing_key"})"},
      {"invalid content", R"({"id":"m1","seq":1,"content":{"type":"location","lat":91,"lng":0}})",
       R"({"id":"m1","seq":1,"content":null,"problem":"malformed"})"},
      {"reactions", R"({"id":"m1","seq":1,"reactions":{"a":["u1",2,"u2"],"b":[],"c":[3],"d":"u4"}})",
       R"({"id":"m1","seq":1,"reactions":{"a":["u1","u2"]}})"},
      {"reactions not a map", R"({"id":"m1","seq":1,"reactions":["a"]})", R"({"id":"m1","seq":1,"reactions":{}})"},
      {"edit", R"({"id":"m1","seq":1,"edited":"new","editedFormat":"md"})",
       R"({"id":"m1","seq":1,"edited":"new","editedFormat":"md"})"},
      {"edit format other than md", R"({"id":"m1","seq":1,"edited":"new","editedFormat":"html"})",
       R"({"id":"m1","seq":1,"edited":"new","editedFormat":null})"},
      {"edit not text", R"({"id":"m1","seq":1,"edited":5,"editedFormat":"md"})",
       R"({"id":"m1","seq":1,"edited":null,"editedFormat":null})"},
  };
  for (const auto& c : cases) {
    const auto result = revalidateStoredMessage(json::parse(c.stored));
    const auto expected = json::parse(c.expected);
    // A null expectation means the entry must be rejected outright.
    if (expected.is_null()) {
      EXPECT_FALSE(result) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name;
      // The actual JSON is printed on failure so a mismatch can be compared with the expectation
      // directly.
      EXPECT_EQ(*result, expected) << c.name << ": " << result->dump();
    }
  }
}

TEST(StoredMessages, ViewKeepsSurvivorsInOrder) {
  // Entries without an id, and values that are not objects, are dropped, and the others keep their
  // order.
  const auto view = revalidateStoredMessages(json::parse(R"([{"id":"a","seq":1},{"seq":2},7,{"id":"c","seq":3}])"));
  EXPECT_EQ(view, json::parse(R"([{"id":"a","seq":1},{"id":"c","seq":3}])"));
  // An object in place of an array gives an empty view.
  EXPECT_EQ(revalidateStoredMessages(json::parse(R"({"id":"a"})")), json::array());
}

}  // namespace
}  // namespace velna::core
