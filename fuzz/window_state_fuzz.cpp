// Feeds arbitrary bytes to the window-state parser: it must never crash, and
// whatever it accepts must read back the same after being written out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/app/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velna::host::parseWindowState;
  const auto state = parseWindowState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (state && parseWindowState(velna::host::serializeWindowState(*state)) != state) __builtin_trap();
  return 0;
}
