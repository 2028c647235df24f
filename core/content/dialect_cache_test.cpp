#include "core/content/dialect_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::core {
namespace {

TEST(DialectCache, SameBodyFormatAndMentionsParseOnce) {
  DialectCache cache;
  const std::vector<MentionName> ann = {{"u1", "Ann"}};
  const std::vector<MentionName> other = {{"u2", "Ann"}};
  const auto first = cache.parse("*hi* @Ann", TextFormat::Markdown, ann);
  EXPECT_EQ(cache.parse("*hi* @Ann", TextFormat::Markdown, ann), first);
  EXPECT_NE(cache.parse("*hi* @Ann", TextFormat::Plain, ann), first);
  const auto otherMember = cache.parse("*hi* @Ann", TextFormat::Markdown, other);
  EXPECT_NE(otherMember, first);
  EXPECT_EQ(std::get<Paragraph>((*otherMember)[0]).content.back().target, "u2");
  EXPECT_EQ(cache.size(), 3u);
}

TEST(DialectCache, KeepsTheFormsThePageTakes) {
  DialectCache cache;
  const std::vector<MentionName> ann = {{"u1", "Ann"}};
  const auto formatted = cache.parsed("*hi* @Ann\r\n[x](https://a.example)", TextFormat::Markdown, ann);
  EXPECT_EQ(formatted->json, toJson(formatted->blocks));
  EXPECT_EQ(formatted->plain, "hi @Ann\nx");
  EXPECT_EQ(cache.parsed("*hi* @Ann\r\n[x](https://a.example)", TextFormat::Markdown, ann), formatted);
  // A plain body is shown as it stands.
  EXPECT_EQ(cache.parsed("*hi*\r\n", TextFormat::Plain)->plain, "*hi*\r\n");
  // The blocks alone come from the same entry.
  EXPECT_EQ(cache.parse("*hi* @Ann\r\n[x](https://a.example)", TextFormat::Markdown, ann).get(), &formatted->blocks);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_NE(cache.parsed("*hi* @Ann\r\n[x](https://a.example)", TextFormat::Markdown, ann), formatted);
}

TEST(DialectCache, DropsTheLeastRecentlyUsed) {
  DialectCache cache(2);
  const auto a = cache.parse("a", TextFormat::Markdown);
  const auto b = cache.parse("b", TextFormat::Markdown);
  EXPECT_EQ(cache.parse("a", TextFormat::Markdown), a);  // a is now the most recent
  cache.parse("c", TextFormat::Markdown);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.parse("a", TextFormat::Markdown), a);
  EXPECT_NE(cache.parse("b", TextFormat::Markdown), b);
}

TEST(DialectCache, KeepsWithinItsMemoryBudget) {
  // Each entry holds its key (the body), the parsed text, its JSON form and
  // its plain text: about five times the body.
  DialectCache cache(100, 600 * 1024);
  const std::string big(60 * 1024, 'x');
  cache.parse(big + "1", TextFormat::Markdown);
  cache.parse(big + "2", TextFormat::Markdown);
  EXPECT_EQ(cache.size(), 1u);
  const std::string huge(150 * 1024, 'y');
  const auto parsed = cache.parse(huge, TextFormat::Markdown);
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ(cache.size(), 1u);  // too large to keep, still answered
}

}  // namespace
}  // namespace velna::core
