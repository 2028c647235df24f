/*
 * Tests the message size rules: the length of a text written as a JSON string, the estimated
 * encrypted size, the near-limit and too-long thresholds with their messages, comma grouping of
 * counts, and which link preview may be attached. The expected values pin down the exact
 * arithmetic, so changing any constant in the size rule makes these tests fail.
 */
#include "core/content/size_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace velna::core {
namespace {

TEST(SizeRule, JsonStringLength) {
  // An empty text still costs 2 for its surrounding quotes.
  EXPECT_EQ(jsonStringLength(""), 2u);
  EXPECT_EQ(jsonStringLength("ab"), 4u);
  EXPECT_EQ(jsonStringLength("\"\\"), 6u);
  // The expected 14 leaves 12 units for the two control characters once the quotes are taken away.
  EXPECT_EQ(jsonStringLength("\n\x01"), 14u);
  // Non-ASCII text counts by its UTF-8 bytes, not by UTF-16 units: the emoji below adds 4 although
  // it is only 2 UTF-16 units.
  EXPECT_EQ(jsonStringLength("\xC3\xA9"), 4u);          // é: 2
  EXPECT_EQ(jsonStringLength("\xE2\x80\xA6"), 5u);      // …: 3
  EXPECT_EQ(jsonStringLength("\xF0\x9F\x98\x80"), 6u);  // surrogate pair: 4
}

TEST(SizeRule, Estimate) {
  // 2 + 400 = 402; + 16 rounded up to 432; + 128 = 560; base64 748.
  EXPECT_EQ(estimateEncryptedSize("", 0), 748u);
  // Two mentions add 96: 498 + 16 -> 528 + 128 = 656 -> 876.
  EXPECT_EQ(estimateEncryptedSize("", 2), 876u);
  // Passing 96 as the third argument gives the same size as two mentions.
  EXPECT_EQ(estimateEncryptedSize("", 0, 96), 876u);
}

TEST(SizeRule, Thresholds) {
  // 78,094 characters is the longest text that gets no message at all.
  EXPECT_EQ(checkSize(std::string(78094, 'a'), 0).message, "");
  // One more character sets nearLimit without tooLong.
  const auto warned = checkSize(std::string(78095, 'a'), 0);
  EXPECT_TRUE(warned.nearLimit);
  EXPECT_FALSE(warned.tooLong);
  EXPECT_EQ(warned.message, "Long message: 80% of the most that can be sent.");

  // At 97,758 characters the ratio is exactly 1.0, and the text can still be sent.
  const auto full = checkSize(std::string(97758, 'a'), 0);
  EXPECT_DOUBLE_EQ(full.ratio, 1.0);
  EXPECT_FALSE(full.tooLong);
  EXPECT_EQ(full.message, "Long message: 100% of the most that can be sent.");

  // One character past the full length is too long, yet the suggested removal is 18, so the count
  // is not simply the characters over.
  const auto over = checkSize(std::string(97759, 'a'), 0);
  EXPECT_TRUE(over.tooLong);
  EXPECT_EQ(over.message, "Too long to send. Remove about 18 characters.");

  // Large removal counts are written with comma grouping, in the same form groupDigits produces.
  EXPECT_EQ(checkSize(std::string(200000, 'a'), 0).message, "Too long to send. Remove about 102,258 characters.");
}

TEST(SizeRule, GroupDigits) {
  EXPECT_EQ(groupDigits(0), "0");
  EXPECT_EQ(groupDigits(999), "999");
  EXPECT_EQ(groupDigits(1000), "1,000");
  EXPECT_EQ(groupDigits(1234567), "1,234,567");
}

TEST(SizeRule, PreviewToAttach) {
  const std::string body = "look at https://a.example";
  const nlohmann::json small = {{"url", "https://a.example"}, {"title", "A"}, {"image", "data:image/png;base64,AAAA"}};
  // A small preview is kept whole, including its inline image.
  const auto whole = previewToAttach(small, body, 0);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->image);

  const std::string bigImage = "data:image/png;base64," + std::string(120000, 'A');
  const nlohmann::json big = {{"url", "https://a.example"}, {"title", "A"}, {"image", bigImage}, {"image_width", 9}};
  // An oversized image is dropped together with its width, and the title still carries the
  // preview.
  const auto stripped = previewToAttach(big, body, 0);
  ASSERT_TRUE(stripped);
  EXPECT_FALSE(stripped->image);
  EXPECT_FALSE(stripped->imageWidth);
  EXPECT_EQ(stripped->title, "A");

  const nlohmann::json onlyImage = {{"url", "https://a.example"}, {"image", bigImage}};
  // Without its image, a preview with no title or description has nothing left to attach.
  EXPECT_FALSE(previewToAttach(onlyImage, body, 0));
  // A preview whose URL is not in the body is never attached.
  EXPECT_FALSE(previewToAttach(small, "no address here", 0));
}

}  // namespace
}  // namespace velna::core
