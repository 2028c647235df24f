// The sealed record: what the sealing layer stores in place of a value under
// a sealed key, {velna_sealed: 1, iv: 12 bytes, data: AES-256-GCM ciphertext
// and tag of the value's text}, bound to its entry key through the
// additional data "velna.cache" + line feed + key.
#pragma once

#include <optional>
#include <string_view>

#include "core/primitives/secret_bytes.h"
#include "core/store/value.h"

namespace velna::core {

inline constexpr std::size_t kPickleKeySize = 32;

// Keys whose values are sealed: "msgs:", "transcript:", "scheduled:",
// "upload:" and "draft:" prefixes, and "previews" and "outbox".
bool isSealedKey(std::string_view key);

// HKDF-SHA-256 of the 32-byte pickle key, empty salt, info "velna.local." +
// purpose + ".v1": "cache" for the sealed store, "spool" for the upload spool.
// Raises CryptoError for a pickle key of the wrong size.
SecretBytes deriveLocalKey(ByteView pickleKey, std::string_view purpose);
SecretBytes deriveCacheKey(ByteView pickleKey);

// A new record with a fresh random IV. Raises ValueError for a value that
// cannot be stored.
Value sealRecord(const SecretBytes& cacheKey, std::string_view entryKey, const Value& value);

// Whether a stored value carries the sealed mark (a `velna_sealed` field).
// Such a value is never handed out as it is: it opens or reads as absent.
bool isSealedRecord(const Value& stored);

// The value inside, or nothing when the record is malformed, was sealed
// under another key or for another entry key, or does not parse.
std::optional<Value> openRecord(const SecretBytes& cacheKey, std::string_view entryKey, const Value& stored);

}  // namespace velna::core
