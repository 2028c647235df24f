// SelfSigningKey: the user's cross-device signing key, an Account of its own
// used only for Ed25519 signatures. Its export is the JSON text
// {"pickle": the account pickled under a fresh 32-byte key, "key": that key
// in padded Base64}.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "core/crypto/account.h"

namespace velna::core {

// The text a self-signing key signs for a device: "velna.device.v1", user
// id, device id, device Ed25519 key and device Curve25519 key, one per line.
std::string deviceString(std::string_view userId, std::string_view deviceId, std::string_view ed25519,
                         std::string_view curve25519);

class SelfSigningKey {
 public:
  static SelfSigningKey create();
  // Raises CryptoModuleError when the text is not an export or does not open.
  static SelfSigningKey importKey(std::string_view exported);

  std::string publicKey() const;
  std::string sign(std::string_view message) const;
  // Signs the device string of a device record (`id`, `ed25519`, `curve25519`).
  std::string signDevice(std::string_view userId, const nlohmann::json& device) const;
  // Secret: travels only sealed or inside Olm messages.
  std::string exportKey() const;
  void free() { account_.free(); }

 private:
  explicit SelfSigningKey(Account account) : account_(std::move(account)) {}
  Account account_;
};

}  // namespace velna::core
