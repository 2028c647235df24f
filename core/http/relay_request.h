// What the relay sends: a request description from the page (or a request
// from the in-process core), checked in one fixed order and rebuilt into a
// request the shared client can send as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velna::core {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A request the relay refuses; the text is the answer the caller sees.
struct RelayRefusal : std::runtime_error {
  explicit RelayRefusal(std::string_view text) : std::runtime_error(std::string(text)) {}
};

// The page's description of a request, as read from "x-velna-fetch".
struct FetchDescription {
  std::string method;
  std::string url;
  HeaderPairs headers;
  std::uint32_t channel = 0;
};

// A request that passed every check.
struct RelayRequest {
  std::string method;
  std::string url;      // normalised
  HeaderPairs headers;  // names in lower case, forbidden ones dropped
  std::optional<std::string> body;
};

// Reads the header value (still percent-encoded). Raises RelayRefusal with
// "The request was not readable." for anything but a well-formed description.
FetchDescription readFetchDescription(std::optional<std::string_view> header);

// The normalised form of an absolute address, or nothing.
std::optional<std::string> normaliseAddress(std::string_view url);

// https to any host; http only to localhost and 127.0.0.1.
bool addressAllowed(std::string_view normalisedUrl);

// Checks address, method and headers in that order and rebuilds the request.
// An empty body counts as none; POST, PUT and PATCH without one get an
// explicit empty body so that a zero length is sent.
RelayRequest checkRequest(std::string_view method, std::string_view url, const HeaderPairs& headers,
                          std::string body);

}  // namespace velna::core
