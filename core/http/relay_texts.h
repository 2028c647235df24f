// The texts api_fetch answers with; the page shows them or passes them on.
#pragma once

#include <string_view>

namespace velna::core {

// Answered for any fault in the description header, from a missing header to a repeated field or a
// bad channel.
inline constexpr std::string_view kRequestUnreadable = "The request was not readable.";
// Answered when curl cannot parse the address; an address it parses but does not allow gets
// kAddressRefused instead.
inline constexpr std::string_view kAddressInvalid = "That address is not valid.";
inline constexpr std::string_view kAddressRefused = "Velna does not call that address.";
inline constexpr std::string_view kMethodInvalid = "That method is not valid.";
inline constexpr std::string_view kHeaderNameInvalid = "A header name is not valid.";
inline constexpr std::string_view kHeaderValueInvalid = "A header value is not valid.";
inline constexpr std::string_view kClientUnavailable = "Velna could not start its network client.";
inline constexpr std::string_view kRequestCancelled = "The request was cancelled.";
// failureText answers kTimedOut, kConnectFailed and kRedirectRefused in that order of precedence,
// before falling back to libcurl's own text.
inline constexpr std::string_view kTimedOut = "The server took too long to answer.";
inline constexpr std::string_view kConnectFailed = "Velna could not connect to the server.";
inline constexpr std::string_view kRedirectRefused = "The server sent Velna somewhere it does not go.";

}  // namespace velna::core
