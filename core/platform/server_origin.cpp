/*
 * Checks server addresses and matches them against connect-src sources. checkServerOrigin trims
 * blanks, parses the address with parseWebAddress and keeps only https origins or http on a local
 * host. sourceMatches compares the scheme, the host (with an optional *. wildcard) and the port.
 * originAllowed requires a matching source for both the origin and its socket twin.
 */
#include "core/platform/server_origin.h"

#include <algorithm>

#include "core/web/text.h"
#include "core/platform/web_address.h"

namespace velna::core {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const std::size_t start = text.find_first_not_of(kBlank);
  // A text made only of blanks trims to an empty view.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

}  // namespace

std::optional<std::string> checkServerOrigin(std::string_view text) {
  const auto address = parseWebAddress(trimmed(text));
  if (!address) return std::nullopt;
  const bool local = address->host == "localhost" || address->host == "127.0.0.1" || address->host == "10.0.2.2";
  if (address->scheme == "https" || (address->scheme == "http" && local)) return address->origin();
  return std::nullopt;
}

bool sourceMatches(std::string_view source, std::string_view address) {
  const std::size_t schemeEnd = source.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return false;
  const auto target = parseWebAddress(address);
  if (!target) return false;
  if (asciiLower(source.substr(0, schemeEnd)) != target->scheme) return false;
  std::string_view rest = source.substr(schemeEnd + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const bool wildcard = rest.starts_with("*.");
  if (wildcard) rest.remove_prefix(2);
  const std::size_t colon = rest.find(':');
  const std::string host = asciiLower(rest.substr(0, colon));
  if (host.empty() || host.find_first_of("/*?#@[]") != std::string::npos) return false;
  // A wildcard source *.example.org matches api.example.org but not example.org itself, because
  // the target host must end with a dot followed by the host.
  if (wildcard) {
    if (!target->host.ends_with("." + host)) return false;
  } else if (target->host != host) {
    return false;
  }
  // As the web platform reads it: a scheme's default port counts as none.
  const std::string& given = target->port;
  if (colon == std::string_view::npos) return given.empty();
  const std::string_view port = rest.substr(colon + 1);
  // A * port matches any port, including none.
  if (port == "*") return true;
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // At most six digits are converted, which keeps stoul in range. A source with a port never
  // matches an address that has none.
  return !given.empty() && std::stoul(std::string(port.substr(0, 6))) == std::stoul(given);
}

bool originAllowed(const std::vector<std::string>& sources, std::string_view origin) {
  const std::size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  const std::string twin = (origin.substr(0, schemeEnd) == "https" ? "wss" : "ws") + std::string(origin.substr(schemeEnd));
  const auto allows = [&](std::string_view address) {
    return std::any_of(sources.begin(), sources.end(), [&](const std::string& source) { return sourceMatches(source, address); });
  };
  return allows(origin) && allows(twin);
}

}  // namespace velna::core
