/*
 * Decides which store keys are sealed, derives local keys from the pickle key, and turns a value
 * into a sealed record and back. sealRecord turns the value into text, encrypts it with AES-GCM
 * under a fresh random IV, wipes the text and keeps mark, IV and ciphertext in an object.
 * openRecord checks the mark, the field types and the IV length before decrypting. Any failure
 * gives nothing rather than an error. Both bind the record to its entry key through the additional
 * data, so a record copied to another key fails authentication.
 */
#include "core/store/sealed_record.h"

#include <array>
#include <string>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/hkdf.h"
#include "core/primitives/random.h"
#include "core/store/value_text.h"

namespace velna::core {

namespace {

constexpr std::string_view kMark = "velna_sealed";

// For entry key outbox this gives velna.cache, a line feed, then outbox.
std::string additionalData(std::string_view entryKey) {
  std::string aad = "velna.cache\n";
  aad += entryKey;
  return aad;
}

// Null when the field is missing or not binary, such as an IV stored as text, so openRecord treats
// both as malformed.
const Bytes* bytesField(const Value& record, const char* name) {
  auto it = record.find(name);
  if (it == record.end() || !it->is_binary()) return nullptr;
  return &it->get_binary();
}

}  // namespace

bool isSealedKey(std::string_view key) {
  constexpr std::array<std::string_view, 5> prefixes = {"msgs:", "transcript:", "scheduled:", "upload:", "draft:"};
  for (auto prefix : prefixes) {
    if (key.starts_with(prefix)) return true;
  }
  // Exact matches only: previews:x, outbox2 and Outbox are not sealed.
  return key == "previews" || key == "outbox";
}

SecretBytes deriveLocalKey(ByteView pickleKey, std::string_view purpose) {
  if (pickleKey.size() != kPickleKeySize) throw CryptoError("A pickle key must be 32 bytes.");
  std::string info = "velna.local.";
  info += purpose;
  info += ".v1";
  return hkdfSha256(pickleKey, {}, asBytes(info), kAesGcmKeySize);
}

SecretBytes deriveCacheKey(ByteView pickleKey) { return deriveLocalKey(pickleKey, "cache"); }

Value sealRecord(const SecretBytes& cacheKey, std::string_view entryKey, const Value& value) {
  std::string text = valueToText(value);
  Bytes iv = randomBytes(kAesGcmIvSize);
  Bytes data = aesGcmSeal(cacheKey, iv, asBytes(text), asBytes(additionalData(entryKey)));
  wipe(text);
  Value record = Value::object();
  record[std::string(kMark)] = 1;
  record["iv"] = byteArray(std::move(iv));
  record["data"] = byteArray(std::move(data));
  return record;
}

bool isSealedRecord(const Value& stored) { return stored.is_object() && stored.contains(kMark); }

std::optional<Value> openRecord(const SecretBytes& cacheKey, std::string_view entryKey, const Value& stored) {
  if (!isSealedRecord(stored)) return std::nullopt;
  const auto& mark = stored.at(kMark);
  // The mark must be the number 1; a record with any other mark still counts as sealed, so it
  // reads as absent instead of being handed out plain.
  if (!mark.is_number() || mark.get<double>() != 1.0) return std::nullopt;
  const Bytes* iv = bytesField(stored, "iv");
  const Bytes* data = bytesField(stored, "data");
  if (iv == nullptr || data == nullptr || iv->size() != kAesGcmIvSize) return std::nullopt;
  auto text = aesGcmOpen(cacheKey, *iv, *data, asBytes(additionalData(entryKey)));
  if (!text) return std::nullopt;
  return valueFromText(asText(text->view()));
}

}  // namespace velna::core
