/*
 * Formats and parses the channel's two text lines. Fields are separated by spaces, and numbers are
 * accepted only as plain unsigned decimal. Parsing splits at every single space and then checks
 * the field count. A leading, trailing or doubled space therefore yields an empty field and the
 * line fails.
 */
#include "host/io/media_channel_protocol.h"

#include <charconv>
#include <vector>

namespace velna::host {

namespace {

// Splits at single spaces; empty fields (two spaces in a row) are kept, so
// they fail the field checks.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  // Example: "tok abc 10 20" gives tok, abc, 10 and 20, while "tok abc 1 2 " gives a fifth, empty
  // field.
  for (std::size_t space; (space = line.find(' ')) != std::string_view::npos; line.remove_prefix(space + 1)) {
    out.push_back(line.substr(0, space));
  }
  out.push_back(line);
  return out;
}

// Digits only: no sign, no white space, no overflow.
std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  // from_chars reports result_out_of_range beyond 2^64-1, so "18446744073709551616" fails below.
  // The end check refuses any unread trailing characters.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string formatMediaChannelRequest(const MediaChannelRequest& request) {
  return request.token + ' ' + request.id + ' ' + std::to_string(request.first) + ' ' + std::to_string(request.last) +
         '\n';
}

std::optional<MediaChannelRequest> parseMediaChannelRequest(std::string_view line) {
  const auto parts = fields(line);
  // The token and id must not be empty; the two numbers are left to decimal().
  if (parts.size() != 4 || parts[0].empty() || parts[1].empty()) return std::nullopt;
  const auto first = decimal(parts[2]);
  const auto last = decimal(parts[3]);
  if (!first || !last || *first > *last) return std::nullopt;
  return MediaChannelRequest{std::string(parts[0]), std::string(parts[1]), *first, *last};
}

std::string formatMediaChannelHead(const MediaChannelHead& head) {
  return std::to_string(head.status) + ' ' + std::to_string(head.size) + ' ' + std::to_string(head.length) + '\n';
}

std::optional<MediaChannelHead> parseMediaChannelHead(std::string_view line) {
  const auto parts = fields(line);
  if (parts.size() != 3) return std::nullopt;
  const auto status = decimal(parts[0]);
  const auto size = decimal(parts[1]);
  const auto length = decimal(parts[2]);
  // The status is capped at 999 so it fits the int field. Size and length are bounded only by
  // uint64.
  if (!status || *status > 999 || !size || !length) return std::nullopt;
  return MediaChannelHead{static_cast<int>(*status), *size, *length};
}

}  // namespace velna::host
