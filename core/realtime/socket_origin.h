// Where the realtime connection goes: the service's origin split into what
// the sockets need.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velna::core {

inline constexpr std::string_view kSocketPath = "/socket.io/";

struct SocketOrigin {
  std::string host;  // as written, without IPv6 brackets
  std::string port;
  std::string hostHeader;  // host[:port] as the origin has it
  bool secure = false;     // https: TLS with the system's trust store
  bool operator==(const SocketOrigin&) const = default;
};

// An "http://host[:port]" or "https://host[:port]" origin; nothing for
// anything else (a path, user information, another scheme).
std::optional<SocketOrigin> parseSocketOrigin(std::string_view origin);

// The Engine.IO request target for a transport, with the session id once
// there is one.
std::string engineTarget(std::string_view transport, std::string_view sid = {});

}  // namespace velna::core
