#include "core/web/path_segment.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::core {
namespace {

TEST(PathSegment, TakesIdsAndRefusesWhatCouldLeaveTheSegment) {
  const struct {
    std::string id;
    bool taken;
  } cases[] = {
      {"8f14e45f-ceea-467f-a0e6-3f0a2c1b9d11", true},
      {"m1", true},
      {"local:c1", true},
      {"a.b", true},
      {"...", true},
      {"a b", true},            // encoded on the way, still one segment
      {"caf\xC3\xA9", true},    // likewise
      {"\xC2\xA0", true},       // a no-break space is not a control character
      {std::string(256, 'x'), true},
      {std::string(257, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../../../devices/X", false},
      {"a/b", false},
      {"/", false},
      {"a\\b", false},
      {"..\\devices", false},
      {"a?b=1", false},
      {"a#b", false},
      {"%2e%2e", false},
      {"a%2Fb", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\tb", false},
      {"\x7F", false},
      {"a\xC2\x85", false},  // NEL, a C1 control
      {"\xC2\x9F", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPathSegment(c.id), c.taken) << c.id;
}

}  // namespace
}  // namespace velna::core
