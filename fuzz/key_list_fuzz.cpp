// Feeds arbitrary text to the readers of published keys: the flat key list,
// libolm's nested form and a claimed signed key text. They must never crash;
// a key list that parses must write out sorted and read back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/crypto/key_list.h"
#include "core/crypto/signed_key.h"

namespace {

using namespace velna::core;

void checkRoundTrip(const KeyList& keys) {
  if (!std::is_sorted(keys.begin(), keys.end())) __builtin_trap();
  const auto again = parseKeyList(keyListJson(keys));
  if (!again || *again != keys) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto keys = parseKeyList(input)) checkRoundTrip(*keys);
  if (const auto keys = parseOlmKeys(input)) checkRoundTrip(*keys);
  if (const auto signedKey = parseSignedKey(input)) {
    if (signedKey->key.empty() || signedKey->signature.empty()) __builtin_trap();
  }
  return 0;
}
