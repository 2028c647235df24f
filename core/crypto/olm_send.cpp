// CryptoManager's sending of direct device messages and its Olm session store.
#include <map>

#include "core/crypto/crypto_manager.h"
#include "core/crypto/olm_sessions.h"
#include "core/crypto/signed_key.h"
#include "core/crypto/verify_signature.h"
#include "core/json/json_fields.h"

namespace velna::core {
namespace {

// The one-time key of a claim answer entry, when its signature is the
// device's own.
std::optional<std::string> verifiedKey(const nlohmann::json& claimed, const nlohmann::json& device) {
  const auto signedKey = parseSignedKey(textField(claimed, "key"));
  if (!signedKey || !verifySignature(textField(device, "ed25519"), signedKey->key, signedKey->signature)) {
    return std::nullopt;
  }
  return signedKey->key;
}

}  // namespace

// Forwards to the free function with this manager's store and pickle key, so the list comes back
// most recently used first and leaves out any pickles that do not open.
Task<std::vector<Session>> CryptoManager::loadOlmSessions(std::string peerIdentityKey) {
  co_return co_await velna::core::loadOlmSessions(store_, pickleKey_.view(), std::move(peerIdentityKey));
}

Task<void> CryptoManager::saveOlmSession(std::string peerIdentityKey, const Session& session) {
  co_await velna::core::saveOlmSession(store_, pickleKey_.view(), std::move(peerIdentityKey), session);
}

// The body's own fields are copied first and the five sender and recipient fields are written over
// them, so a body that carries a forged "sender_user" loses it. A body that is not an object
// becomes an empty object.
CryptoManager::Json CryptoManager::envelope(const Json& device, const Json& body) const {
  Json plaintext = body.is_object() ? body : Json::object();
  plaintext["sender_user"] = userId_;
  plaintext["sender_device"] = deviceId_;
  plaintext["sender_ed25519"] = ed25519_;
  plaintext["recipient_device"] = textField(device, "id");
  plaintext["recipient_ed25519"] = textField(device, "ed25519");
  return plaintext;
}

// Each device is paired once: a stored session if there is one, otherwise one key claim covers
// every unpaired device. Every item for a paired device is then encrypted in item order, the
// sessions are saved, and the messages go out in chunks. Returns the ids of devices that were sent
// at least one message.
Task<std::set<std::string>> CryptoManager::olmSend(std::vector<OlmSendItem> items) {
  std::set<std::string> given;
  if (items.empty()) co_return given;

  std::map<std::string, Json> devices;
  for (const OlmSendItem& item : items) {
    const std::string id = textField(item.device, "id");
    // The first record per id is kept. Items with an empty id are left out here, find fails for
    // them below, and they get no message.
    if (!id.empty()) devices.try_emplace(id, item.device);
  }
  std::map<std::string, Session> sessions;
  std::vector<std::string> unpaired;
  for (const auto& [id, device] : devices) {
    std::vector<Session> stored = co_await loadOlmSessions(textField(device, "curve25519"));
    if (stored.empty()) {
      unpaired.push_back(id);
    } else {
      // The front session is the most recently used one, and it is the one used for sending.
      sessions.emplace(id, std::move(stored.front()));  // the others are released here
    }
  }

  if (!unpaired.empty()) {
    Json ids = unpaired;
    const Answer claimed = co_await api_.claimKeys(ids);
    Account account = co_await loadAccount();
    for (const std::string& id : unpaired) {
      // A missing answer, one that is not an object, or one that lacks this id leaves the device
      // without a session. Its items are skipped and its id is not returned.
      if (!claimed || !claimed->is_object() || !claimed->contains(id)) continue;
      const Json& device = devices.at(id);
      const auto key = verifiedKey(claimed->at(id), device);
      if (!key) continue;
      try {
        sessions.emplace(id, account.createOutboundSession(textField(device, "curve25519"), *key));
      } catch (const CryptoModuleError&) {
        // A key the service vouched for but that does not parse: no session.
      }
    }
    // Stored once after all outbound sessions are created, so the loaded account is written back
    // only when a claim was made.
    co_await storeAccount(account);
  }

  Json messages = Json::array();
  for (const OlmSendItem& item : items) {
    const std::string id = textField(item.device, "id");
    const auto session = sessions.find(id);
    // A device named by several items uses the same session for each of them, in order. In the
    // devserver test both bodies come out as type 0 from one claimed session.
    if (session == sessions.end()) continue;
    std::string plaintext = envelope(item.device, item.body).dump();
    const OlmMessage encrypted = session->second.encrypt(plaintext);
    wipe(plaintext);
    messages.push_back({{"device_id", id},
                        {"type", "m.olm"},
                        {"content", {{"sender_key", curve25519_}, {"type", encrypted.type}, {"body", encrypted.body}}}});
    given.insert(id);
  }
  // Saved before sending: the ratchet has moved even if the send fails.
  for (const auto& [id, session] : sessions) co_await saveOlmSession(textField(devices.at(id), "curve25519"), session);

  // The scripted test sends 2500 messages and sees chunks of 1000, 1000 and 500.
  for (const Json& chunk : batchesOf(messages, kSendChunk)) co_await api_.sendToDevice(chunk);
  co_return given;
}

}  // namespace velna::core
