/*
 * Reads a Range header for a file of known size and returns a whole-file, single-range or
 * unsatisfiable answer. Helpers screen the text, trim spaces and tabs and parse 64-bit decimals.
 * interpretRange uses them in turn and falls back to the whole file whenever the header cannot be
 * read.
 */
#include "host/io/range_header.h"

#include <algorithm>
#include <charconv>

namespace velna::host {

namespace {

bool isVisibleAscii(std::string_view text) {
  // Tab passes with printable ASCII so that trimmed can strip it later. DEL, NUL and any byte
  // outside ASCII fail, which ignores the whole header.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value past 64 bits, such as 18446744073709551616, makes from_chars report an error. The
  // header is then ignored rather than clipped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

RangeAnswer interpretRange(std::optional<std::string_view> header, std::uint64_t size) {
  const RangeAnswer whole{RangeAnswer::Kind::Whole, 0, size - 1};
  constexpr std::string_view kUnit = "bytes=";
  if (!header || !isVisibleAscii(*header) || !header->starts_with(kUnit)) return whole;
  const std::string_view spec = header->substr(kUnit.size());
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first = trimmed(spec.substr(0, dash));
  const std::string_view second = trimmed(spec.substr(dash + 1));

  const RangeAnswer unsatisfiable{RangeAnswer::Kind::Unsatisfiable, 0, 0};
  if (first.empty()) {
    const auto suffix = number(second);
    if (!suffix) return whole;
    if (*suffix == 0) return unsatisfiable;
    // A suffix longer than the file starts at 0. With size 50, "-100" gives 0-49 and "-1" gives
    // 49-49.
    return {RangeAnswer::Kind::Range, *suffix > size ? 0 : size - *suffix, size - 1};
  }
  const auto start = number(first);
  if (!start) return whole;
  std::uint64_t end = size - 1;
  if (!second.empty()) {
    const auto last = number(second);
    if (!last) return whole;
    // An end past the file is clipped: "10-1000" on 50 bytes gives 10-49.
    end = std::min(*last, size - 1);
  }
  if (*start >= size || end < *start) return unsatisfiable;
  return {RangeAnswer::Kind::Range, *start, end};
}

}  // namespace velna::host
