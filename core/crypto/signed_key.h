// Signed key text: the JSON text {"key": a Curve25519 public key, "signature":
// the device account's signature of that same Base64 text}, the form in which
// one-time and fallback keys are published and claimed.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/account.h"
#include "core/crypto/key_list.h"

namespace velna::core {

struct SignedKey {
  std::string key;
  std::string signature;
};

std::string signedKeyText(const Account& account, const std::string& key);
// Key id to signed key text, for every key of the list.
nlohmann::json signedKeyMap(const Account& account, const KeyList& keys);
// Nothing unless the text is an object with the two text fields. Never
// raises.
std::optional<SignedKey> parseSignedKey(std::string_view text);

}  // namespace velna::core
