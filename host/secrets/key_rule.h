// Which names the page may use for a keychain entry.
#pragma once

#include <string_view>

namespace velna::host {

// The answer for a key that breaks the rule; nothing is looked up then.
inline constexpr std::string_view kKeyNotAllowed = "That keychain name is not allowed.";

// 1 to 128 bytes of ASCII letters, digits, '-', '.', '_' and ':'. Keys name
// items in the user's keychain, so anything that could read differently in
// another tool (spaces, slashes, other scripts) is refused.
bool isAllowedSecretKey(std::string_view key);

}  // namespace velna::host
