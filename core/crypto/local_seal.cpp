/*
 * Seals JSON values for the local store with AES-GCM under a key derived from the pickle key. The
 * sealed text is base64 of the random IV followed by the ciphertext with its tag.
 */
#include "core/crypto/local_seal.h"

#include "core/primitives/base64.h"
#include "core/primitives/aes_gcm.h"
#include "core/primitives/hkdf.h"
#include "core/primitives/random.h"

namespace velna::core {
namespace {

constexpr std::string_view kInfo = "velna.local.v1";
constexpr std::string_view kAdditionalData = "velna.local";

// HKDF-SHA256 with a 32-byte zero salt and a fixed info string, so one pickle key always gives the
// same seal key.
SecretBytes sealKey(ByteView pickleKey) {
  const Bytes zeroSalt(32, 0);
  return hkdfSha256(pickleKey, zeroSalt, asBytes(kInfo), kAesGcmKeySize);
}

}  // namespace

std::string sealLocal(ByteView pickleKey, const nlohmann::json& value) {
  std::string text = value.dump();
  Bytes sealed = randomBytes(kAesGcmIvSize);
  const Bytes body = aesGcmSeal(sealKey(pickleKey), sealed, asBytes(text), asBytes(kAdditionalData));
  // The plaintext copy is wiped as soon as it is sealed.
  wipe(text);
  sealed.insert(sealed.end(), body.begin(), body.end());
  return base64Encode(sealed);
}

std::optional<nlohmann::json> openLocal(ByteView pickleKey, std::string_view sealed) {
  const auto bytes = base64Decode(sealed);
  // Bad base64 or input too short for an IV and a tag reads as nothing, as do a failed tag check
  // and text that is not JSON.
  if (!bytes || bytes->size() < kAesGcmIvSize + kAesGcmTagSize) return std::nullopt;
  const ByteView all = bytes->view();
  const auto opened = aesGcmOpen(sealKey(pickleKey), all.first(kAesGcmIvSize), all.subspan(kAesGcmIvSize),
                                 asBytes(kAdditionalData));
  if (!opened) return std::nullopt;
  auto value = nlohmann::json::parse(asText(opened->view()), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace velna::core
