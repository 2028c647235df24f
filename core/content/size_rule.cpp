/*
 * Estimates how large a text message will be once encrypted and base64 encoded, starting from the
 * JSON-escaped body length. It then classifies the estimate against kMaxEncryptedSize for the
 * composer. previewToAttach reuses the same estimate, counting a link preview's JSON as extra
 * size, and drops the image when the whole preview does not fit.
 */
#include "core/content/size_rule.h"

#include <cmath>

#include "core/content/text_units.h"
#include "core/content/validator.h"

namespace velna::core {

namespace {

// Rounds up to a multiple of step, e.g. 418 with step 16 gives 432. step must not be zero.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

bool fits(std::string_view body, std::size_t mentionCount, const LinkPreview& preview) {
  // The preview's serialized JSON counts as extra, measured in UTF-16 units.
  const auto extra = utf16Length(toJson(preview).dump());
  return estimateEncryptedSize(body, mentionCount, extra) <= kMaxEncryptedSize;
}

}  // namespace

std::uint64_t jsonStringLength(std::string_view text) {
  // Starts at 2 for the surrounding quotes.
  std::uint64_t length = 2;
  for (char32_t c : decodeUtf8(text)) {
    // Widths: 2 for an escaped quote or backslash, 6 for a control character, then 1, 2 or 3 by
    // code point range, and 4 above U+FFFF. So "aé" gives 2 + 1 + 2 = 5.
    if (c == '"' || c == '\\') {
      length += 2;
    } else if (c < 0x20) {
      length += 6;
    } else if (c < 0x80) {
      length += 1;
    } else if (c < 0x800) {
      length += 2;
    } else if (c > 0xFFFF) {
      length += 4;
    } else {
      length += 3;
    }
  }
  return length;
}

std::uint64_t estimateEncryptedSize(std::string_view body, std::size_t mentionCount, std::uint64_t extra) {
  // Fixed overhead of 400, 48 per mention, plus any extra.
  const std::uint64_t plain = jsonStringLength(body) + 400 + 48 * static_cast<std::uint64_t>(mentionCount) + extra;
  // Adds 16 and rounds up to 16, adds 128, then converts to base64 length at 4 per 3 bytes rounded
  // up. An empty body gives plain 402, sealed 432 + 128 = 560, and an estimate of 748.
  const std::uint64_t sealed = roundUp(plain + 16, 16) + 128;
  return (sealed + 2) / 3 * 4;
}

std::string groupDigits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each group of three digits counted from the right, e.g. 1234567 gives
    // "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

SizeCheck checkSize(std::string_view body, std::size_t mentionCount, std::uint64_t extra) {
  const std::uint64_t estimate = estimateEncryptedSize(body, mentionCount, extra);
  SizeCheck check;
  check.ratio = static_cast<double>(estimate) / static_cast<double>(kMaxEncryptedSize);
  if (estimate > kMaxEncryptedSize) {
    check.tooLong = true;
    // (ratio - 1) * 131072 * 3/4, in whole numbers: the estimate is a
    // multiple of 4, so this is exact.
    const std::uint64_t remove = (estimate - kMaxEncryptedSize) * 3 / 4;
    check.message = "Too long to send. Remove about " + groupDigits(remove) + " characters.";
  } else if (estimate * 5 >= kMaxEncryptedSize * 4) {
    check.nearLimit = true;
    // lround rounds to a whole percent, so a ratio of 0.804 reads "80%".
    check.message = "Long message: " + std::to_string(std::lround(check.ratio * 100)) +
                    "% of the most that can be sent.";
  }
  return check;
}

std::optional<LinkPreview> previewToAttach(const nlohmann::json& fetched, std::string_view body,
                                           std::size_t mentionCount) {
  // A fetched preview that fails validation against the body is never attached.
  auto preview = validateLinkPreview(fetched, body);
  if (!preview) return std::nullopt;
  if (fits(body, mentionCount, *preview)) return preview;
  preview->image.reset();
  preview->imageWidth.reset();
  preview->imageHeight.reset();
  // The stripped preview is attached only if it still has a title or description and now fits.
  // Otherwise nothing is attached.
  if ((preview->title || preview->description) && fits(body, mentionCount, *preview)) return preview;
  return std::nullopt;
}

}  // namespace velna::core
