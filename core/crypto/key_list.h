// Key lists: the unpublished one-time keys or fallback key of an account as
// pairs (key id, Curve25519 public key), sorted by key id, and their JSON
// text, a flat object whose members are written in that order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velna::core {

using KeyList = std::vector<std::pair<std::string, std::string>>;

// Longer texts are refused unread: libolm keeps at most 100 one-time keys,
// which take well under 10 KiB.
inline constexpr std::size_t kMaxKeyListText = 64 * 1024;

// A flat JSON object of text members. Nothing for anything else (other
// values, nesting, a repeated key id, too long). Never raises.
std::optional<KeyList> parseKeyList(std::string_view json);
// libolm's form, {"curve25519": {id: key, ...}}; nothing for anything else.
std::optional<KeyList> parseOlmKeys(std::string_view json);

// The flat JSON object, members sorted by key id.
std::string keyListJson(KeyList keys);

}  // namespace velna::core
