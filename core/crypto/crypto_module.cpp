/*
 * Starts the module once behind a process-wide flag, after checking the linked libolm version and
 * starting libsodium. requireCryptoInitialised reads the same flag, and the throw helpers build
 * every CryptoModuleError message.
 */
#include "core/crypto/crypto_module.h"

#include <olm/olm.h>
#include <sodium.h>

#include <atomic>
#include <cstdint>

namespace velna::core {
namespace {

// Set only after both checks pass, so a failed start leaves it false and the next initCrypto tries
// again.
std::atomic<bool> started{false};

// Unpublished fallback keys arrived in libolm 3.2.
bool libraryIsRecentEnough() {
  std::uint8_t major = 0, minor = 0, patch = 0;
  olm_get_library_version(&major, &minor, &patch);
  // Example: 3.1.x gives false, while 3.2.0 and 4.0.0 give true.
  return major > 3 || (major == 3 && minor >= 2);
}

}  // namespace

void initCrypto() {
  if (started.load()) return;
  if (!libraryIsRecentEnough()) throwCryptoError("the Olm library is older than 3.2");
  if (sodium_init() < 0) throwCryptoError("the signature library could not start");
  started.store(true);
}

void requireCryptoInitialised() {
  if (!started.load()) throwCryptoError(crypto_text::kNotInitialised);
}

void throwCryptoError(std::string_view context) { throw CryptoModuleError(std::string(context)); }

// Example: "could not unpickle account" with "BAD_ACCOUNT_KEY" becomes "could not unpickle
// account: BAD_ACCOUNT_KEY".
void throwCryptoError(std::string_view context, std::string_view detail) {
  std::string message(context);
  message += ": ";
  message += detail;
  throw CryptoModuleError(message);
}

}  // namespace velna::core
