// Request addresses as the web platform builds them: a base address plus a
// path, query entries set the way URLSearchParams.set does, values written
// in their text form.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velna::core {

using Json = nlohmann::json;

// A value a caller may leave out; std::nullopt means "not given".
using Arg = std::optional<Json>;

// Query entries in order; entries that are not given are left out.
using Query = std::vector<std::pair<std::string, Arg>>;

// What an empty base address resolves against: the core has no page origin.
inline constexpr std::string_view kFallbackOrigin = "http://localhost";

// Raised for a base address that is not an absolute http(s)-like address.
struct AddressError : std::invalid_argument {
  AddressError() : std::invalid_argument("That address is not valid.") {}
};

// The value's text form: strings as they are, true as "true", numbers
// without a needless ".0", arrays joined by ",".
std::string textForm(const Json& value);

// Component encoding: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is
// percent-encoded.
std::string encodeComponent(std::string_view text);

// `path` resolved against `baseUrl` (or the fallback origin when it is
// empty): characters a path or query may not hold are percent-encoded and
// "." and ".." segments resolved.
std::string resolveAddress(std::string_view baseUrl, std::string_view path);

// `address` with each given entry of `query` set, replacing entries of the
// same name already there. Without given entries the address is unchanged.
std::string withQuery(std::string_view address, const Query& query);

// The entries of a form-encoded query text (without its "?"), in order, read
// as URLSearchParams reads them.
std::vector<std::pair<std::string, std::string>> readQuery(std::string_view query);

// The WebSocket address of `path`: https becomes wss, anything else ws.
std::string socketAddress(std::string_view baseUrl, std::string_view path);

}  // namespace velna::core
