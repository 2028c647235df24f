// Any key the page sends is either refused or made only of the characters
// the keychain rule allows, at most 128 of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/secrets/key_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view key(reinterpret_cast<const char*>(data), size);
  if (!velna::host::isAllowedSecretKey(key)) return 0;
  if (key.empty() || key.size() > 128) std::abort();
  for (const char c : key) {
    if (std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._:").find(c) ==
        std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
