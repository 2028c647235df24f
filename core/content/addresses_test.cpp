/*
 * Table tests for isValidAddress and findWwwLinks, plus a check that findWwwLinks still returns on
 * a long crafted text. Each failing row prints its input so it can be found.
 */
#include "core/content/addresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velna::core {
namespace {

TEST(Addresses, Check) {
  struct Case {
    std::string address;
    bool valid;
  };
  // The rows cover both schemes in any letter case, blanks around the address, a bracketed IPv6
  // host with port, empty or dash-led hosts, other schemes, mailto addresses missing a local part
  // or domain, each forbidden punctuation mark and several invisible characters.
  const std::vector<Case> cases = {
      {"https://a.example", true},
      {"HTTP://a.example/x?y#z", true},
      {"  https://a.example  ", true},
      {"https://[::1]:8080/", true},
      {"mailto:me@example.com", true},
      {"MAILTO:me@example.com?subject=x", true},
      {"https://", false},
      {"https:///path", false},
      {"https://-a.example", false},
      {"ftp://a.example", false},
      {"javascript:alert(1)", false},
      {"mailto:@example.com", false},
      {"mailto:me", false},
      {"mailto:me@", false},
      {"https://a.example/\"x", false},
      {"https://a.example/<x>", false},
      {"https://a.example/\\x", false},
      {"https://a.example/\x01", false},
      {"https://a.example/\xC2\x85x", false},     // U+0085
      {"https://a.example/\xE2\x80\x8B", false},  // zero-width space
      {"https://a.example/\xE2\x80\xAE", false},  // right-to-left override
      {"https://a.example/\xE2\x81\xA0", false},  // word joiner
      {"https://a.example/\xEF\xBB\xBFx", false}, // BOM inside
      {"https://a.example/" + std::string(kMaxAddress - 18, 'x'), true},
      {"https://a.example/" + std::string(kMaxAddress - 17, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidAddress(c.address), c.valid) << c.address;
}

TEST(Addresses, WwwLinks) {
  struct Case {
    const char* text;
    std::vector<std::string> links;
  };
  const std::vector<Case> cases = {
      {"see www.example.com.", {"www.example.com"}},
      {"www.example.com/path?q=1#f, and WWW.other.org", {"www.example.com/path?q=1#f", "WWW.other.org"}},
      {"(www.wiki.example/Foo_(bar))", {"www.wiki.example/Foo_(bar)"}},
      {"www.x", {}},
      {"www.", {}},
      {"awww.example.com", {}},
      {"me@www.example.com", {}},
      {"https://www.example.com", {}},
      {".www.example.com -www.example.com _www.example.com", {}},
      {"\xC3\xA9www.example.com", {"www.example.com"}},
  };
  for (const auto& c : cases) EXPECT_EQ(findWwwLinks(c.text), c.links) << c.text;
}

TEST(Addresses, WwwLinkSearchStaysBoundedOnHostileText) {
  // Every start fails only at the far end of one long word; the search
  // stops within its budget instead of going quadratic.
  std::string text;
  // 50000 copies of the seven-character piece make 350000 characters ending in a control byte, and
  // no link may be found.
  for (int i = 0; i < 50000; ++i) text += ",www.a/";
  text += "\x01";
  EXPECT_TRUE(findWwwLinks(text).empty());
}

}  // namespace
}  // namespace velna::core
