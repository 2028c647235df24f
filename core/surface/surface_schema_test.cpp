/*
 * Tests the schema against small inline schema files and against the schema folder in the source
 * tree. testSchema joins a types file and an operations file, so refs cross files. The cases pin
 * the exact failure texts of checkCall and checkWatch, the depth limit on recursive types, the
 * split between invalid ids and wrong types, the naming rule that id arguments are declared as
 * ids, and the ways a schema file is refused.
 */
#include "core/surface/surface_schema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velna::core {
namespace {

constexpr std::string_view kTypes = R"({
  "types": {
    "Kind": {"union": [{"literal": "a"}, {"literal": "b"}]},
    "Item": {"object": {"id": "string", "note": "string"}, "optional": ["note"]},
    "Nested": {"union": ["null", {"array": {"ref": "Nested"}}]}
  }
})";
constexpr std::string_view kOperations = R"({
  "operations": {
    "pick": {"args": {"kind": {"ref": "Kind"}, "items": {"array": {"ref": "Item"}}, "tags": {"map": "number"},
                      "limit": {"union": ["number", "null"]}, "extra": "unknown"},
             "result": "boolean"},
    "nest": {"args": {"value": {"ref": "Nested"}}, "result": "null"}
  },
  "slices": {"one": {"key": null, "value": "string"}, "perChat": {"key": "string", "value": {"ref": "Item"}}}
})";

// Merges changes over base's top-level keys, so with(good, {{"limit", 3}}) is good plus a limit of
// 3.
Json with(Json base, const Json& changes) {
  base.update(changes);
  return base;
}

SurfaceSchema testSchema() { return SurfaceSchema({{"types.json", kTypes}, {"ops.json", kOperations}}); }

TEST(SurfaceSchema, ChecksCallsAgainstTheArgumentTypes) {
  const SurfaceSchema schema = testSchema();
  // good omits limit, which may be left out because its type allows null; the second item's extra
  // field more is accepted.
  const Json good = Json::parse(R"({"kind": "a", "items": [{"id": "1"}, {"id": "2", "note": "n", "more": 1}],
                                    "tags": {"x": 1}, "extra": [1]})");
  const struct {
    std::string op;
    Json args;
    std::optional<std::string> refused;
  } cases[] = {
      {"pick", good, std::nullopt},
      {"pick", with(good, {{"limit", 3}}), std::nullopt},
      {"pick", with(good, {{"limit", nullptr}}), std::nullopt},
      {"nope", Json::object(), "There is no core operation nope."},
      {"pick", Json::array(), "The arguments of pick must be an object."},
      {"pick", with(good, {{"other", 1}}), "pick takes no argument other."},
      {"pick", Json::parse(R"({"kind": "a", "tags": {}, "extra": 1})"), "pick needs the argument items."},
      {"pick", with(good, {{"extra", nullptr}}), std::nullopt},
      {"pick", with(good, {{"kind", "c"}}), "The argument kind of pick has the wrong type."},
      {"pick", with(good, {{"items", Json::parse(R"([{"note": "x"}])")}}),
       "The argument items of pick has the wrong type."},
      {"pick", with(good, {{"items", Json::parse(R"([{"id": "1", "note": 2}])")}}),
       "The argument items of pick has the wrong type."},
      {"pick", with(good, {{"tags", Json::parse(R"({"x": "1"})")}}),
       "The argument tags of pick has the wrong type."},
      {"pick", with(good, {{"limit", "3"}}), "The argument limit of pick has the wrong type."},
  };
  for (const auto& c : cases) EXPECT_EQ(schema.checkCall(c.op, c.args), c.refused) << c.op << " " << c.args.dump();
}

TEST(SurfaceSchema, RecursiveTypesStopAtADepthLimit) {
  const SurfaceSchema schema = testSchema();
  // Nested allows null or an array of Nested, so any nesting of arrays around null fits the type
  // itself; only the depth limit separates the shallow case from the deep one.
  Json shallow = nullptr;
  for (int i = 0; i < 10; ++i) shallow = Json::array({shallow});
  EXPECT_EQ(schema.checkCall("nest", Json{{"value", shallow}}), std::nullopt);
  Json deep = nullptr;
  for (int i = 0; i < 1000; ++i) deep = Json::array({deep});
  EXPECT_EQ(schema.checkCall("nest", Json{{"value", deep}}), "The argument value of nest has the wrong type.");
}

TEST(SurfaceSchema, ChecksWatchesAndValues) {
  const SurfaceSchema schema = testSchema();
  // one has a null key type, so only a null key is accepted; perChat wants a string.
  EXPECT_EQ(schema.checkWatch("one", nullptr), std::nullopt);
  EXPECT_EQ(schema.checkWatch("perChat", "chat-1"), std::nullopt);
  EXPECT_EQ(schema.checkWatch("one", "k"), "The key of the core slice one has the wrong type.");
  EXPECT_EQ(schema.checkWatch("perChat", nullptr), "The key of the core slice perChat has the wrong type.");
  EXPECT_EQ(schema.checkWatch("none", nullptr), "There is no core slice none.");
  EXPECT_TRUE(schema.sliceValueFits("perChat", Json{{"id", "1"}}));
  EXPECT_FALSE(schema.sliceValueFits("one", 1));
  EXPECT_TRUE(schema.resultFits("pick", true));
  EXPECT_FALSE(schema.resultFits("nest", true));
}

TEST(SurfaceSchema, IdsMustStayOnePathSegment) {
  constexpr std::string_view kIds = R"({
    "operations": {"open": {"args": {"chatId": "id", "root": {"union": ["id", "null"]},
                                     "mentions": {"union": [{"array": "id"}, "null"]}}, "result": "null"}},
    "slices": {"view": {"key": "id", "value": "null"}}
  })";
  const SurfaceSchema schema(std::vector<SchemaFile>{{"ids.json", kIds}});
  // These all pass as one path segment, including a space, a colon and three dots; {good} builds a
  // one-element mentions array.
  for (const std::string good : {"8f14e45f-ceea-467f-a0e6-3f0a2c1b9d11", "m1", "local:c1", "a b", "..."}) {
    EXPECT_EQ(schema.checkCall("open", Json{{"chatId", good}, {"root", good}, {"mentions", {good}}}), std::nullopt)
        << good;
    EXPECT_EQ(schema.checkWatch("view", good), std::nullopt) << good;
  }
  // Each is refused as an id: dot segments, empty text, path separators, query and fragment marks,
  // percent-encoding, a NUL and a newline, and text of 257 characters.
  const std::string bad[] = {"../../../devices/X", "..", ".", "", "a/b", "a\\b", "a?b=1", "a#b", "%2e%2e",
                             std::string("a\0b", 3), "a\nb", std::string(257, 'x')};
  for (const std::string& id : bad) {
    EXPECT_EQ(schema.checkCall("open", Json{{"chatId", id}}), "The argument chatId of open is not a valid id.") << id;
    EXPECT_EQ(schema.checkCall("open", Json{{"chatId", "c"}, {"root", id}}), "The argument root of open is not a valid id.")
        << id;
    EXPECT_EQ(schema.checkCall("open", Json{{"chatId", "c"}, {"mentions", {"u1", id}}}),
              "The argument mentions of open holds an id that is not valid.")
        << id;
    EXPECT_EQ(schema.checkWatch("view", id), "The key of the core slice view is not a valid id.") << id;
  }
  // What is not a text at all keeps its own answer.
  EXPECT_EQ(schema.checkCall("open", Json{{"chatId", 7}}), "The argument chatId of open has the wrong type.");
  // A non-string item in the array fails even as text, so the whole argument is a wrong type.
  EXPECT_EQ(schema.checkCall("open", Json{{"chatId", "c"}, {"mentions", {"u1", 7}}}),
            "The argument mentions of open has the wrong type.");
  // A null key fails "id" in both passes.
  EXPECT_EQ(schema.checkWatch("view", nullptr), "The key of the core slice view has the wrong type.");
}

// An argument named as an id, in any schema file, is declared one, so the
// check above runs before the core puts it into a request.
TEST(SurfaceSchema, EveryIdArgumentOfTheCompiledInSchemaIsAnId) {
  // Judges the type by its JSON text: it must mention "id" and never "string", so {"union": ["id",
  // "null"]} passes and a plain "string" fails.
  const auto mentionsOnlyIds = [](const Json& type) {
    const std::string text = type.dump();
    return text.find("\"id\"") != std::string::npos && text.find("\"string\"") == std::string::npos;
  };
  int checked = 0;
  // Reads the schema folder from the source tree under VELNA_SOURCE_DIR, not through builtIn.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(VELNA_SOURCE_DIR) + "/core/surface/schema")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const Json file = Json::parse(in);
    // Named, not temporaries: items() refers into the value it is called on.
    const Json operations = file.value("operations", Json::object());
    const Json slices = file.value("slices", Json::object());
    for (const auto& [op, operation] : operations.items()) {
      for (const auto& [arg, type] : operation.at("args").items()) {
        // Only arguments whose names end in Id, or are threadRoot, are checked.
        if (!arg.ends_with("Id") && arg != "threadRoot") continue;
        EXPECT_TRUE(mentionsOnlyIds(type)) << op << " " << arg << " " << type.dump();
        ++checked;
      }
    }
    for (const auto& [name, slice] : slices.items()) {
      if (!slice.at("key").is_null()) {
        EXPECT_EQ(slice.at("key"), "id") << name;
      }
    }
  }
  // Keeps the test from passing while checking nothing, as when no file holds such an argument.
  EXPECT_GT(checked, 0);
}

TEST(SurfaceSchema, RefusesMalformedFilesAndNamesDefinedTwice) {
  // Each text breaks one rule: not an object, an unknown section, an unknown plain type, a ref to
  // a missing type, an empty union, an optional field not in the object, a non-string literal, an
  // operation without result, args not an object, a slice key other than null, "string" or "id",
  // and a name given twice.
  const std::string_view cases[] = {
      R"([])",
      R"({"other": {}})",
      R"({"types": {"T": "text"}})",
      R"({"types": {"T": {"ref": "Missing"}}})",
      R"({"types": {"T": {"union": []}}})",
      R"({"types": {"T": {"object": {"a": "string"}, "optional": ["b"]}}})",
      R"({"types": {"T": {"literal": 1}}})",
      R"({"operations": {"op": {"args": {}}}})",
      R"({"operations": {"op": {"args": [], "result": "null"}}})",
      R"({"slices": {"s": {"key": "number", "value": "string"}}})",
      R"({"types": {"Kind": "string"}})",  // also defined in the types file
  };
  for (const auto text : cases) {
    // Each bad file is read after kTypes, which defines Kind, so the last case clashes across
    // files.
    EXPECT_THROW(SurfaceSchema({{"types.json", kTypes}, {"bad.json", text}}), SchemaError) << text;
  }
}

TEST(SurfaceSchema, TheCompiledInSchemaReads) {
  // builtIn must construct without SchemaError and hold these names.
  const SurfaceSchema& schema = SurfaceSchema::builtIn();
  EXPECT_TRUE(schema.hasOperation("signInWithPassword"));
  EXPECT_TRUE(schema.hasSlice("session"));
}

}  // namespace
}  // namespace velna::core
