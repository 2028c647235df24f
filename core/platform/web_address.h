// Reading http(s) and ws(s) addresses as the web platform does for the parts
// the core compares: scheme and host in lower case, the scheme's default
// port dropped, the path and query as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velna::core {

struct WebAddress {
  std::string scheme;  // without ":"
  std::string host;
  std::string port;    // empty when the address gives none or the default
  std::string path;    // from the first "/", "/" when absent
  std::string query;   // without "?"

  // scheme://host[:port]
  std::string origin() const;
};

// Nothing for an address that is not an absolute address of one of the four
// schemes, or whose host or port does not read.
std::optional<WebAddress> parseWebAddress(std::string_view text);

}  // namespace velna::core
