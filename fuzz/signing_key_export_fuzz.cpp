// Feeds arbitrary text where a self-signing key export or a locally sealed
// value is expected (another device's message, a damaged database): import
// must refuse with its error, opening must answer nothing; neither may crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/crypto/local_seal.h"
#include "core/crypto/self_signing_key.h"

namespace {

using namespace velna::core;

const Bytes kPickleKey(32, 0x5a);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  initCrypto();
  try {
    SelfSigningKey::importKey(input).free();
  } catch (const CryptoModuleError&) {
    // refused, as it should be
  }
  (void)openLocal(kPickleKey, input);
  return 0;
}
