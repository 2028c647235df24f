// Which service the desktop build talks to: the origin check of a server
// address, and whether the build's "connect-src" sources allow an origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velna::core {

inline constexpr std::string_view kServerAddressText = "Enter a server address that starts with https://";
inline constexpr std::string_view kServerNotAllowedText =
    "This build of Velna for desktop connects only to Velna's servers. To use your own server, use Velna on the "
    "web, or build the desktop app for your server as the self-hosting guide explains.";

// The origin of a usable server address: https, or http on a local host;
// nothing otherwise.
std::optional<std::string> checkServerOrigin(std::string_view text);

// Whether one "connect-src" source (scheme://[*.]host[:port][/]) matches
// the address; sources of any other form never match.
bool sourceMatches(std::string_view source, std::string_view address);

// Whether the sources allow both the origin and its socket twin (wss for
// https, ws for http).
bool originAllowed(const std::vector<std::string>& sources, std::string_view origin);

}  // namespace velna::core
