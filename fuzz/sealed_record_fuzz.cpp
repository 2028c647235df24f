// Feeds arbitrary bytes to the sealed store's decoders, as a stored value
// read back from a damaged or planted database: they must never crash, and
// whatever decodes must encode and decode again to the same value. The bytes
// are also tried as the plaintext inside a record (which a planted record
// could only reach with the key, but the parser must hold regardless), and
// a decoded value is sealed and opened again under a fixed key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/store/sealed_record.h"
#include "core/store/value.h"
#include "core/store/value_text.h"

namespace {

using namespace velna::core;

const SecretBytes& fixedKey() {
  static const SecretBytes key = deriveCacheKey(Bytes(kPickleKeySize, 0x5a));
  return key;
}

bool sameValue(const Value& a, const Value& b) {
  // Encodings compare NaN by its bits, where == would say unequal.
  return encodeValue(a) == encodeValue(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto stored = decodeValue(input)) {
    const auto again = decodeValue(encodeValue(*stored));
    if (!again || !sameValue(*again, *stored)) __builtin_trap();
    if (isSealedRecord(*stored)) {
      (void)openRecord(fixedKey(), "draft:fuzz", *stored);
    } else {
      const Value record = sealRecord(fixedKey(), "draft:fuzz", *stored);
      const auto opened = openRecord(fixedKey(), "draft:fuzz", record);
      if (!opened || !sameValue(*opened, *stored)) __builtin_trap();
      if (openRecord(fixedKey(), "draft:other", record)) __builtin_trap();
    }
  }

  if (auto text = valueFromText(input)) {
    const auto again = valueFromText(valueToText(*text));
    if (!again || !sameValue(*again, *text)) __builtin_trap();
  }
  return 0;
}
