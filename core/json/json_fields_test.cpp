/*
 * Checks the field readers against one record that holds a value of every JSON kind, against
 * records that are not objects or have no fields, and checks textIs and batchesOf. Each reader
 * must give back its own kind and read everything else as absent.
 */
#include "core/json/json_fields.h"

#include <gtest/gtest.h>


namespace velna::core {
namespace {

// Every kind appears once. "fraction" is not an integer and "huge" is beyond int64_t, so both must
// read as absent wholes.
const Json kRecord = Json::parse(R"({
  "text": "hello", "empty": "", "number": 42, "negative": -7, "fraction": 1.5, "huge": 18446744073709551615,
  "flag": true, "off": false, "list": [1, 2, 3], "object": {"text": "inner"}, "null": null
})");

TEST(JsonFields, ReadsEachKindAndTreatsEverythingElseAsAbsent) {
  // The expected answer of each reader for one field. A listSize of 0 means listField gave an
  // empty array.
  struct Case {
    const char* field;
    std::optional<std::string> text;
    std::optional<std::int64_t> whole;
    bool flag;
    std::size_t listSize;
  };
  const Case cases[] = {
      {"text", "hello", std::nullopt, false, 0},
      {"empty", "", std::nullopt, false, 0},
      {"number", std::nullopt, 42, false, 0},
      {"negative", std::nullopt, -7, false, 0},
      {"fraction", std::nullopt, std::nullopt, false, 0},
      {"huge", std::nullopt, std::nullopt, false, 0},  // past 64-bit signed
      {"flag", std::nullopt, std::nullopt, true, 0},
      {"off", std::nullopt, std::nullopt, false, 0},
      {"list", std::nullopt, std::nullopt, false, 3},
      {"object", std::nullopt, std::nullopt, false, 0},
      {"null", std::nullopt, std::nullopt, false, 0},
      {"missing", std::nullopt, std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(findText(kRecord, c.field), c.text);
    EXPECT_EQ(textField(kRecord, c.field), c.text.value_or(""));
    EXPECT_EQ(findWhole(kRecord, c.field), c.whole);
    // A fallback of -1 differs from every whole in the record, so the result shows whether the
    // fallback or a stored value came back.
    EXPECT_EQ(countField(kRecord, c.field, -1), c.whole.value_or(-1));
    EXPECT_EQ(flagField(kRecord, c.field), c.flag);
    EXPECT_EQ(listField(kRecord, c.field).size(), c.listSize);
  }
}

TEST(JsonFields, OtherValuesAndEmptyObjectsHaveNoFields) {
  // Null, a string, a number, an array and an empty object: none of them has a "text" field to
  // read.
  for (const Json& record : {Json(), Json("text"), Json(3), Json::array({"text"}), Json::object()}) {
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(findText(record, "text"), std::nullopt);
    EXPECT_EQ(findWhole(record, "text"), std::nullopt);
    EXPECT_FALSE(flagField(record, "text"));
    EXPECT_TRUE(listField(record, "text").empty());
    EXPECT_TRUE(textIs(record, "text", ""));
  }
}

TEST(JsonFields, TextIsComparesWithAbsentAsEmpty) {
  EXPECT_TRUE(textIs(kRecord, "text", "hello"));
  EXPECT_FALSE(textIs(kRecord, "text", "hell"));
  EXPECT_TRUE(textIs(kRecord, "missing", ""));
  // A number field reads as absent text, so it equals the empty string.
  EXPECT_TRUE(textIs(kRecord, "number", ""));
  EXPECT_FALSE(textIs(kRecord, "missing", "hello"));
}

TEST(JsonFields, BatchesKeepOrderAndCutTheLastShort) {
  const Json list = Json::array({1, 2, 3, 4, 5});
  const std::vector<Json> batches = batchesOf(list, 2);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], Json::array({1, 2}));
  EXPECT_EQ(batches[1], Json::array({3, 4}));
  EXPECT_EQ(batches[2], Json::array({5}));
  // An empty list gives no batches at all, not one empty batch.
  EXPECT_TRUE(batchesOf(Json::array(), 2).empty());
}

}  // namespace
}  // namespace velna::core
