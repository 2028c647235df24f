/*
 * Tests two things: how parsed Markdown bodies flatten to plain text, and which address firstLink
 * picks. rendered() parses with a one-member list and then flattens, so each expectation shows
 * what the parser and plainText do together. The FirstLink table parses each body in its stated
 * format and expects one address or none.
 */
#include "core/content/plain_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::core {
namespace {

// The member list passed to parseBody for mention names.
const std::vector<MentionName> kMembers = {{"u1", "Ann"}};

std::string rendered(const char* body, bool withAddresses) {
  return plainText(parseBody(body, TextFormat::Markdown, kMembers), withAddresses);
}

TEST(PlainText, InlineRendering) {
  EXPECT_EQ(rendered("*bold* _it_ ~s~ `c` @Ann #dev", false), "bold it s c @Ann #dev");
  // With addresses off, a named link keeps only its text. With addresses on, the address follows
  // in parentheses. A bare address stays as written either way.
  EXPECT_EQ(rendered("[site](https://a.example) and https://b.example", false), "site and https://b.example");
  EXPECT_EQ(rendered("[site](https://a.example) and https://b.example", true),
            "site (https://a.example) and https://b.example");
  // The link text equals its address, so the address is not repeated.
  EXPECT_EQ(rendered("[https://a.example](https://a.example)", true), "https://a.example");
  // The comparison uses the rendered text "x", not the source "*x*", so the address is still
  // appended.
  EXPECT_EQ(rendered("[*x*](https://a.example)", true), "x (https://a.example)");
}

TEST(PlainText, Blocks) {
  // Fence markers and the quote marker are dropped. Ordered items keep their own numbers (3., 4.).
  // The nested bullet becomes two spaces and a bullet. Its continuation line "more" comes out
  // unindented.
  EXPECT_EQ(rendered("Intro\n```js\nlet x = 1;\n```\n> quoted *text*\n3. three\n4. four\n  - sub\n    more\n- dot", false),
            "Intro\nlet x = 1;\nquoted text\n3. three\n4. four\n  \u2022 sub\nmore\n\u2022 dot");
}

TEST(PlainText, PlainBodiesAreUsedAsTheyStand) {
  EXPECT_EQ(bodyPlainText("*not bold* [x](https://a.example)\r\n", TextFormat::Plain, kMembers, true),
            "*not bold* [x](https://a.example)\r\n");
  EXPECT_EQ(bodyPlainText("*bold*", TextFormat::Markdown, kMembers, true), "bold");
}

TEST(FirstLink, Order) {
  struct Case {
    const char* body;
    TextFormat format;
    std::optional<std::string> link;
  };
  // The mailto link is passed over for the http one. Code, whether fenced or inline, yields
  // nothing. Lists go breadth-first, so the second top-level item beats the first item's nested
  // link.
  const std::vector<Case> cases = {
      {"no links here", TextFormat::Markdown, std::nullopt},
      {"plain https://a.example then www.b.example", TextFormat::Plain, "https://a.example"},
      {"www.b.example before https://a.example", TextFormat::Plain, "https://www.b.example"},
      {"[mail](mailto:me@example.com) then *see [x](http://c.example)*", TextFormat::Markdown, "http://c.example"},
      {"```\nhttps://code.example\n```\n> quoted https://q.example", TextFormat::Markdown, "https://q.example"},
      {"`https://code.example` text", TextFormat::Markdown, std::nullopt},
      {"- a\n  - nested https://deep.example\n- b https://second.example", TextFormat::Markdown,
       "https://second.example"},
      {"- a\n  - nested https://deep.example", TextFormat::Markdown, "https://deep.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstLink(parseBody(c.body, c.format)), c.link) << c.body;
}

}  // namespace
}  // namespace velna::core
