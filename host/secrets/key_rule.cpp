/*
 * Checks the keychain names the page chooses against a length limit and a small ASCII character
 * set.
 */
#include "host/secrets/key_rule.h"

#include <algorithm>

namespace velna::host {

namespace {

constexpr std::size_t kMaxKeyBytes = 128;

bool allowedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == ':';
}

}  // namespace

bool isAllowedSecretKey(std::string_view key) {
  // Each char is tested alone, so any non-ASCII byte and NUL fail.
  return !key.empty() && key.size() <= kMaxKeyBytes && std::ranges::all_of(key, allowedChar);
}

}  // namespace velna::host
