// What a link handed to the program asks for. Links come from other
// programs, so reading one never fails: anything unknown is ignored.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velna::core {

// A page of the interface to show: a path with its query.
struct RouteLink {
  std::string route;
  bool operator==(const RouteLink&) const = default;
};

// The linked-app hand-shake coming back (velna://link/callback).
struct LinkCallback {
  std::vector<std::pair<std::string, std::string>> query;
  bool operator==(const LinkCallback&) const = default;
};

// A provider sign-in coming back (velna://auth/callback): a code, or an
// error, each with the state it answers.
struct SignInCallback {
  std::string state;
  std::string code;   // empty for an error
  std::string error;  // empty for a code
  bool operator==(const SignInCallback&) const = default;
};

struct IgnoredLink {
  bool operator==(const IgnoredLink&) const = default;
};

using DeepLink = std::variant<IgnoredLink, RouteLink, LinkCallback, SignInCallback>;

// The service's own addresses count only on these origins.
struct LinkOrigins {
  std::string current;
  std::string fallback;  // the default server origin
};

DeepLink readDeepLink(std::string_view url, const LinkOrigins& origins);

bool isUuid(std::string_view text);

}  // namespace velna::core
