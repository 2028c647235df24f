/*
 * Parses a service origin into a SocketOrigin and builds Engine.IO request targets.
 * parseSocketOrigin accepts only an http or https scheme followed by a bare authority. It keeps
 * that authority as the Host header, strips IPv6 brackets from the host and falls back to the
 * scheme's default port. engineTarget appends the protocol version, the transport and a
 * percent-encoded session id to the fixed socket path.
 */
#include "core/realtime/socket_origin.h"

#include <algorithm>
#include <cctype>

#include "core/web/address.h"

namespace velna::core {

namespace {

constexpr std::string_view kPlain = "http://";
constexpr std::string_view kSecure = "https://";

bool isPort(std::string_view text) {
  // The five-digit limit keeps stoul within range, so it cannot throw; "65536" passes the digit
  // checks and is then refused by the bound.
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isdigit(c) != 0;
         }) && std::stoul(std::string(text)) <= 65535;
}

}  // namespace

std::optional<SocketOrigin> parseSocketOrigin(std::string_view origin) {
  const bool secure = origin.starts_with(kSecure);
  if (!secure && !origin.starts_with(kPlain)) return std::nullopt;
  std::string_view authority = origin.substr(secure ? kSecure.size() : kPlain.size());
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.empty() || authority.find_first_of("/?#@ \\") != std::string_view::npos) return std::nullopt;

  SocketOrigin result;
  result.hostHeader = std::string(authority);
  result.secure = secure;
  std::string_view host = authority;
  std::string_view port = secure ? "443" : "80";
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:8443" gives host "::1" and port "8443"; text after the bracket other than ":port" is
    // refused.
    host = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !isPort(port)) return std::nullopt;
  result.host = std::string(host);
  result.port = std::string(port);
  return result;
}

std::string engineTarget(std::string_view transport, std::string_view sid) {
  std::string target = std::string(kSocketPath) + "?EIO=4&transport=" + std::string(transport);
  if (!sid.empty()) target += "&sid=" + encodeComponent(sid);
  return target;
}

}  // namespace velna::core
