// Any payload, for any command, decodes or is refused with a text; nothing
// else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/bridge/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto commands = velna::host::hostCommands();
  const auto& command = commands[data[0] % commands.size()];
  const bool isRaw = (data[0] & 0x80) != 0;
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    velna::host::decodeArguments(command, payload, isRaw);
  } catch (const velna::host::BridgeError&) {
  }
  return 0;
}
