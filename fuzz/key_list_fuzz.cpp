// Feeds arbitrary text to the key-list readers: the flat list and libolm's
// nested form. They must never crash; whatever parses must write out sorted
// and read back to the same list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/crypto/key_list.h"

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
  return 0;
}
