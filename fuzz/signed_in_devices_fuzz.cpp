// Any sessions answer reads as a list of rows, each with an id and a
// description to show; nothing the service sends stops the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/api/answer.h"
#include "core/session/account_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& device : velna::core::readDevices(velna::core::parseJson(body))) {
    if (device.id.empty() || device.description.empty()) std::abort();
  }
  return 0;
}
