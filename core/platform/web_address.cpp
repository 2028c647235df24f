/*
 * Splits an absolute http, https, ws or wss address into scheme, host, port, path and query.
 * Scheme and host are lower-cased and the scheme's default port is dropped, so equal origins
 * compare equal as strings. The authority ends at the first slash, question mark, hash or
 * backslash. Anything before its last @ is discarded, and the port is split at the last colon
 * outside a bracketed host.
 */
#include "core/platform/web_address.h"

#include <algorithm>

#include "core/web/text.h"

namespace velna::core {

namespace {

std::string_view defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  return "443";
}

bool isHostCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are accepted, so hosts written in non-ASCII characters pass; uppercase
  // letters never reach this check because the host is lowered first.
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || byte >= 0x80) return true;
  return std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The port's digits without leading zeros; nothing when they do not read
// as a port.
std::optional<std::string> readPort(std::string_view digits) {
  // An empty port, as in "host:", reads as no port rather than as a failure.
  if (digits.empty()) return std::string();
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Leading zeros are cut but one digit is always kept: "0080" becomes "80" and "000" becomes "0".
  const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  const std::string_view value = digits.substr(first);
  // The length test runs first, so stoi only ever sees up to five digits; "99999" passes that test
  // but is above 65535 and is refused.
  if (value.size() > 5 || std::stoi(std::string(value)) > 65535) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string WebAddress::origin() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

std::optional<WebAddress> parseWebAddress(std::string_view text) {
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  WebAddress address;
  address.scheme = asciiLower(text.substr(0, schemeEnd));
  if (address.scheme != "http" && address.scheme != "https" && address.scheme != "ws" && address.scheme != "wss") {
    return std::nullopt;
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#\\"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = rest.substr(authorityEnd);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string_view host = authority;
  std::string_view port;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  address.host = asciiLower(host);
  if (address.host.empty()) return std::nullopt;
  const bool bracketed = address.host.front() == '[' && address.host.back() == ']';
  if (!bracketed && !std::all_of(address.host.begin(), address.host.end(), isHostCharacter)) return std::nullopt;
  auto readPortValue = readPort(port);
  if (!readPortValue) return std::nullopt;
  address.port = *readPortValue == defaultPort(address.scheme) ? "" : *readPortValue;

  rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
  const std::size_t queryStart = std::min(rest.find('?'), rest.size());
  address.path = std::string(rest.substr(0, queryStart));
  // Backslashes count as slashes both when ending the authority and in the stored path.
  std::replace(address.path.begin(), address.path.end(), '\\', '/');
  if (address.path.empty()) address.path = "/";
  if (queryStart < rest.size()) address.query = std::string(rest.substr(queryStart + 1));
  return address;
}

}  // namespace velna::core
