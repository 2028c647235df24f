/*
 * Checks shared by piece-by-piece transfers: the per-file size limit, the syntax of the offset
 * header, and failure texts built from system error numbers.
 */
#include "host/io/transfer_rules.h"

#include <charconv>
#include <system_error>

namespace velna::host {

bool fitsFileLimit(std::uint64_t offset, std::uint64_t length) {
  // Comparing length with the room left avoids computing offset + length. Offset kMaxFileBytes
  // with length 1 leaves room 0 and is refused; offset 0 with length kMaxFileBytes fits exactly.
  return offset <= kMaxFileBytes && length <= kMaxFileBytes - offset;
}

bool isVisibleAscii(std::string_view text) {
  for (const char c : text) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

std::optional<std::uint64_t> offsetHeader(const std::map<std::string, std::string>& headers) {
  const auto it = headers.find("x-velna-offset");
  if (it == headers.end()) return std::nullopt;
  std::string_view text = it->second;
  if (!isVisibleAscii(text)) return std::nullopt;
  // Only one plus is dropped: "+0" reads as 0, while "+" alone becomes empty and is refused below.
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars would also take a sign of its own; only digits are a number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports out of range past 2^64-1, so "18446744073709551616" gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string withSystemText(std::string_view prefix, int error) {
  return std::string(prefix) + std::generic_category().message(error);
}

}  // namespace velna::host
