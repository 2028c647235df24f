// The crypto module's start-up, its error type and its fixed failure texts.
// The module is the only holder of Olm and Megolm key material; it is a thin
// layer over libolm and adds only key checks, key lists, UTF-8 checks,
// one-shot inbound creation, fixed errors and explicit lifetimes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velna::core {

// Every failure of the module: a fixed text, or a fixed text (the context)
// followed by ": " and libolm's own description of the fault.
struct CryptoModuleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace crypto_text {
inline constexpr std::string_view kNotInitialised = "@velna/crypto is not initialised. Await initCrypto() first.";
inline constexpr std::string_view kPickleKeySize = "pickle key must be 32 bytes";
inline constexpr std::string_view kInvalidCurve25519Key = "invalid curve25519 key";
inline constexpr std::string_view kNotUtf8 = "plaintext is not valid UTF-8";
inline constexpr std::string_view kSessionTaken = "session already taken";
inline constexpr std::string_view kExpectedPreKey = "expected a pre-key message (type 0)";
inline constexpr std::string_view kInvalidPreKeyMessage = "invalid pre-key message";
inline constexpr std::string_view kInvalidMessage = "invalid message";
inline constexpr std::string_view kMessageType = "message type must be 0 or 1";
inline constexpr std::string_view kUnexpectedType = "unexpected Olm message type ";
inline constexpr std::string_view kCouldNotDecrypt = "could not decrypt";
inline constexpr std::string_view kCouldNotEncrypt = "could not encrypt";
inline constexpr std::string_view kUnpickleAccount = "could not unpickle account";
inline constexpr std::string_view kUnpickleSession = "could not unpickle session";
inline constexpr std::string_view kUnpickleGroupSession = "could not unpickle group session";
inline constexpr std::string_view kUnpickleInboundGroupSession = "could not unpickle inbound group session";
inline constexpr std::string_view kOutboundSession = "could not create outbound session";
inline constexpr std::string_view kInboundSession = "could not create inbound session";
inline constexpr std::string_view kInvalidSessionKey = "invalid session key";
inline constexpr std::string_view kInvalidExportedKey = "invalid exported session key";
inline constexpr std::string_view kInvalidGroupMessage = "invalid group message";
inline constexpr std::string_view kFreed = " has been freed";
}  // namespace crypto_text

// Starts the module once: checks that the linked libolm offers what the
// module uses (fallback keys). A failed start is not remembered, so the next
// call tries again. Safe to call any number of times.
void initCrypto();

// Raises the "not initialised" error until initCrypto has succeeded.
void requireCryptoInitialised();

[[noreturn]] void throwCryptoError(std::string_view context);
[[noreturn]] void throwCryptoError(std::string_view context, std::string_view detail);

}  // namespace velna::core
