/*
 * Builds and reads signed key text. signedKeyText pairs a key with the account's signature of it
 * as compact JSON, signedKeyMap does this for each id of a key list, and parseSignedKey reads such
 * text back.
 */
#include "core/crypto/signed_key.h"

#include "core/json/json_fields.h"

namespace velna::core {

std::string signedKeyText(const Account& account, const std::string& key) {
  return nlohmann::json{{"key", key}, {"signature", account.sign(key)}}.dump();
}

nlohmann::json signedKeyMap(const Account& account, const KeyList& keys) {
  nlohmann::json map = nlohmann::json::object();
  for (const auto& [id, key] : keys) map[id] = signedKeyText(account, key);
  return map;
}

std::optional<SignedKey> parseSignedKey(std::string_view text) {
  if (text.size() > kMaxKeyListText) return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value instead of raising, so the
  // empty-field check decides.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  SignedKey signedKey{textField(parsed, "key"), textField(parsed, "signature")};
  if (signedKey.key.empty() || signedKey.signature.empty()) return std::nullopt;
  return signedKey;
}

}  // namespace velna::core
