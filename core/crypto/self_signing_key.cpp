/*
 * Implements SelfSigningKey over a private Account. Import checks that the export is a JSON object
 * with string "pickle" and "key" fields, decodes the key, and unpickles the account under it.
 * Export pickles the account under a fresh random 32-byte key and sends that key alongside. Device
 * signatures are made over deviceString's newline-joined text.
 */
#include "core/crypto/self_signing_key.h"

#include "core/json/json_fields.h"
#include "core/primitives/base64.h"
#include "core/primitives/random.h"

namespace velna::core {

namespace {
// Raised for every structural fault in an export; a pickle that fails to open raises from unpickle
// instead.
constexpr std::string_view kInvalidExport = "invalid self-signing key";
}  // namespace

std::string deviceString(std::string_view userId, std::string_view deviceId, std::string_view ed25519,
                         std::string_view curve25519) {
  // The fields follow the prefix, each after a newline: "u1", "d1", "E", "C" give
  // "velna.device.v1\nu1\nd1\nE\nC".
  std::string text = "velna.device.v1";
  for (std::string_view field : {userId, deviceId, ed25519, curve25519}) {
    text += '\n';
    text += field;
  }
  return text;
}

SelfSigningKey SelfSigningKey::create() { return SelfSigningKey(Account::create()); }

SelfSigningKey SelfSigningKey::importKey(std::string_view exported) {
  // Parsing with exceptions off turns unparsable text such as "" into a discarded value, which
  // fails is_object and raises the invalid export error.
  auto parsed = nlohmann::json::parse(exported, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("pickle") || !parsed.contains("key") || !parsed["pickle"].is_string() ||
      !parsed["key"].is_string()) {
    throwCryptoError(kInvalidExport);
  }
  // A reference into the parsed document, so the wipe clears the Base64 key text where it sits
  // rather than a copy.
  auto& keyText = parsed["key"].get_ref<std::string&>();
  const auto key = base64Decode(keyText);
  wipe(keyText);
  if (!key) throwCryptoError(kInvalidExport);
  // A decoded key of the wrong length fails the pickle key check, and a pickle that does not open
  // under the key raises; both happen inside unpickle.
  auto account = Account::unpickle(parsed["pickle"].get<std::string>(), key->view());
  return SelfSigningKey(std::move(account));
}

std::string SelfSigningKey::publicKey() const { return account_.identityKeys().ed25519; }

std::string SelfSigningKey::sign(std::string_view message) const { return account_.sign(message); }

std::string SelfSigningKey::signDevice(std::string_view userId, const nlohmann::json& device) const {
  return sign(deviceString(userId, textField(device, "id"), textField(device, "ed25519"), textField(device, "curve25519")));
}

std::string SelfSigningKey::exportKey() const {
  // A new key for each call, so two exports of the same account differ in both fields.
  const SecretBytes key = randomSecret(32);
  return nlohmann::json{{"pickle", account_.pickle(key.view())}, {"key", base64Encode(key.view())}}
      .dump();
}

}  // namespace velna::core
