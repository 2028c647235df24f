// A core_call body from the page: decoded as the bridge decodes it, then
// checked against the core surface's schema. Every input is accepted or
// refused with a text; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/surface/surface_schema.h"
#include "host/bridge/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  nlohmann::json call;
  try {
    call = velna::host::decodeArguments(*velna::host::findCommand("core_call"), payload, false);
  } catch (const velna::host::BridgeError&) {
    return 0;
  }
  const auto& schema = velna::core::SurfaceSchema::builtIn();
  const std::string op = call["op"].get<std::string>();
  const auto refused = schema.checkCall(op, call["args"]);
  if (refused && refused->empty()) __builtin_trap();
  schema.checkWatch(op, call["args"]);
  return 0;
}
