/*
 * Reads two size claims from a response head's lower-case header fields: Content-Length, and the
 * total after the last slash of Content-Range. Both go through one strict parse, so only text made
 * wholly of decimal digits that fits 64 bits counts.
 */
#include "core/api/response_sizes.h"

#include <charconv>
#include <string_view>

namespace velna::core {

namespace {

// The first value of header `name` (names arrive in lower case).
std::optional<std::string_view> firstValue(const Headers& headers, std::string_view name) {
  for (const auto& [each, value] : headers) {
    if (each == name) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t number = 0;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Empty, signed, overflowing or trailing text all fail. For "12 " the parse stops at the space,
  // so `at` falls short of the end.
  if (error != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<std::uint64_t> contentLength(const Headers& headers) {
  const auto value = firstValue(headers, "content-length");
  return value ? wholeNumber(*value) : std::nullopt;
}

std::optional<std::uint64_t> contentRangeTotal(const Headers& headers) {
  const auto value = firstValue(headers, "content-range");
  if (!value) return std::nullopt;
  const auto slash = value->rfind('/');
  return slash == std::string_view::npos ? std::nullopt : wholeNumber(value->substr(slash + 1));
}

}  // namespace velna::core
