// Titles and bodies come from other people: whatever the bytes, the
// notification's parameters are well-formed, with valid UTF-8 texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/notify/notifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\n');
  const auto title = input.substr(0, split);
  const auto body = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  GVariant* parameters = g_variant_ref_sink(velna::host::notificationParameters(title, body, (data[0] & 1) != 0));
  if (!g_variant_is_normal_form(parameters) ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
    std::abort();
  }
  g_variant_unref(parameters);
  return 0;
}
