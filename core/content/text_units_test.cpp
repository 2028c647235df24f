/*
 * Tests the UTF-16 counting, the replacement of invalid UTF-8, cuts that keep surrogate pairs
 * whole, Unicode white space handling and the character classes. The byte strings are the UTF-8
 * forms of the characters named in the trailing comments.
 */
#include "core/content/text_units.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

TEST(TextUnits, CountsUtf16CodeUnits) {
  EXPECT_EQ(utf16Length(std::string_view("abc")), 3u);
  EXPECT_EQ(utf16Length(std::string_view("\xC3\xA9")), 1u);          // é
  EXPECT_EQ(utf16Length(std::string_view("\xE2\x80\xA6")), 1u);      // …
  EXPECT_EQ(utf16Length(std::string_view("\xF0\x9F\x98\x80")), 2u);  // an emoji: a surrogate pair
  // Both overloads agree: one ASCII letter plus an emoji counts as 3 units.
  EXPECT_EQ(utf16Length(decodeUtf8("a\xF0\x9F\x98\x80")), 3u);
}

TEST(TextUnits, InvalidUtf8DecodesAsReplacementCharacters) {
  EXPECT_EQ(decodeUtf8("a\xFF" "b"), (std::u32string{U'a', 0xFFFD, U'b'}));
  // A truncated two-byte lead decodes to U+FFFD, which encodes as the three bytes EF BF BD.
  EXPECT_EQ(encodeUtf8(decodeUtf8("a\xC3")), "a\xEF\xBF\xBD");
}

TEST(TextUnits, CutsNeverSplitASurrogatePair) {
  // A limit of 3 falls inside the emoji, so the emoji is left out entirely rather than half kept.
  EXPECT_EQ(cutToUtf16("ab\xF0\x9F\x98\x80" "c", 3), "ab");
  EXPECT_EQ(cutToUtf16("ab\xF0\x9F\x98\x80" "c", 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(cutToUtf16("abc", 10), "abc");
}

TEST(TextUnits, WhiteSpaceIncludesUnicodeSpaces) {
  // No-break space, tab, newline and the byte order mark are all trimmed from both ends.
  EXPECT_EQ(trimWhiteSpace("\xC2\xA0 x \t\xEF\xBB\xBF\n"), "x");  // no-break space, BOM
  // The em space between b and c counts as white space and becomes one blank.
  EXPECT_EQ(collapseWhiteSpace("  a \n\t b\xE2\x80\x83" "c  "), "a b c");
  // A text made only of white space collapses to nothing.
  EXPECT_EQ(collapseWhiteSpace(" \n "), "");
}

TEST(TextUnits, CharacterClasses) {
  EXPECT_TRUE(isLetter(U'\u00E9'));
  EXPECT_TRUE(isDigit(U'\u0663'));  // Arabic-Indic three
  EXPECT_TRUE(isMark(U'\u0301'));
  EXPECT_TRUE(isPunctuationOrSymbol(U'~'));
  EXPECT_TRUE(isPunctuationOrSymbol(U'\u00AB'));
  EXPECT_FALSE(isPunctuationOrSymbol(U'a'));
  EXPECT_TRUE(isAsciiPunctuation(U'`'));
  EXPECT_FALSE(isAsciiPunctuation(U'\u00AB'));
}

}  // namespace
}  // namespace velna::core
