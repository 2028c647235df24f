// CryptoManager's trust reads, and the pure view they are built from.
#include "core/crypto/trust_view.h"

#include "core/crypto/crypto_manager.h"
#include "core/crypto/self_signing_key.h"
#include "core/crypto/verify_signature.h"
#include "core/json/json_fields.h"

namespace velna::core {

TrustView trustFromState(const std::string& userId, const nlohmann::json& signing, const nlohmann::json& devices) {
  TrustView view;
  const std::string key = textField(signing, "key");
  if (!key.empty()) view.key = key;
  // Without a device list the view holds only the key, and no device is trusted.
  if (!devices.is_array()) return view;
  // signing.end() stands for "no signatures"; a signing state that is not an object has none
  // either.
  const auto signatures = signing.is_object() ? signing.find("signatures") : signing.end();
  for (const nlohmann::json& device : devices) {
    const std::string id = textField(device, "id");
    if (id.empty()) continue;
    // No key: every device that has an id counts as trusted, whatever the signatures say.
    if (!view.key) {
      view.trusted.insert(id);
      continue;
    }
    // With a key but no signatures, no device can be trusted.
    if (signatures == signing.end()) continue;
    // A device with no signature gets an empty text here and stays untrusted.
    const std::string signature = textField(*signatures, id.c_str());
    const std::string text =
        deviceString(userId, id, textField(device, "ed25519"), textField(device, "curve25519"));
    if (!signature.empty() && verifySignature(key, text, signature)) view.trusted.insert(id);
  }
  return view;
}

std::string signingPinKey(const std::string& userId) { return "ssk-pin:" + userId; }

// Pins the last key seen for the user in the store. A changed key replaces the pin; if a pin
// existed before, the user's verified mark is dropped, and for the own user a held signing key
// that no longer matches is discarded.
Task<TrustView> CryptoManager::trustOf(std::string userId, bool force) {
  const Json signing = co_await signingOf(userId, force);
  const Json devices = co_await devicesOf(userId, force);
  TrustView view = trustFromState(userId, signing, devices);
  const std::string pinKey = signingPinKey(userId);
  const auto pin = co_await store_.get(pinKey);
  const bool pinned = pin && pin->is_string();
  if (!view.key) {
    // A key that disappeared after being seen vouches for nobody.
    if (pinned) view.trusted.clear();
    co_return view;
  }
  // The first key seen is only pinned; a key that differs from the pin also clears the trust that
  // rested on the old key.
  if (!pinned || pin->get<std::string>() != *view.key) {
    Value newPin = *view.key;
    co_await store_.set(pinKey, newPin);
    if (pinned) {
      co_await store_.remove("verified:" + userId);
      if (userId == userId_) {
        const SelfSigningKey* held = co_await loadSigningKey();
        if (held != nullptr && held->publicKey() != *view.key) co_await saveSigningKey(std::nullopt);
      }
    }
  }
  co_return view;
}

}  // namespace velna::core
