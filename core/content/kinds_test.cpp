/*
 * Checks that kindOf picks the expected kind for each content type, and that every wire name
 * round-trips through parseKind and kindName with the right row flag.
 */
#include "core/content/kinds.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/content/validator.h"

namespace velna::core {
namespace {

// Poll and call both give Message, while the notice-like title content shares Notice with notice.
TEST(Kinds, ChosenFromTheContent) {
  struct Case {
    const char* json;
    MessageKind kind;
  };
  const std::vector<Case> cases = {
      {R"({"type":"text","body":"x"})", MessageKind::Message},
      {R"({"type":"media","media":{"key":"k","file_key":"f","iv":"i","sha256":"h"}})", MessageKind::Message},
      {R"({"type":"poll","question":"q","options":["a"]})", MessageKind::Message},
      {R"({"type":"call","call_id":"c","media":"voice","event":"ended"})", MessageKind::Message},
      {R"({"type":"notice","event":"ostrune_asked"})", MessageKind::Notice},
      {R"({"type":"ostrune_title","conversation":"c","title":"t"})", MessageKind::Notice},
      {R"({"type":"vote","poll_id":"p","options":[]})", MessageKind::Vote},
      {R"({"type":"reaction","key":"x"})", MessageKind::Reaction},
      {R"({"type":"edit","body":"x"})", MessageKind::Edit},
      {R"({"type":"imported","source":"whatsapp","import_id":"i","messages":[]})", MessageKind::Import},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kindOf(validateContent(nlohmann::json::parse(c.json)).value()), c.kind) << c.json;
  }
}

// Round-trips all eight names, so a table entry with a wrong name or a missing value fails here.
TEST(Kinds, NamesAndRows) {
  const std::vector<std::pair<const char*, bool>> kinds = {
      {"message", true}, {"system", true}, {"vote", true},    {"notice", true},
      {"import", true},  {"edit", false},  {"reaction", false}, {"delete", false},
  };
  for (const auto& [name, row] : kinds) {
    const auto kind = parseKind(name);
    ASSERT_TRUE(kind) << name;
    EXPECT_EQ(kindName(*kind), name);
    EXPECT_EQ(isShownAsRow(*kind), row) << name;
  }
  // Lookup is case-sensitive, so a capitalised name is rejected.
  EXPECT_FALSE(parseKind("Message"));
}

}  // namespace
}  // namespace velna::core
