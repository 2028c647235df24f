// Any text frame or polling body from the server decodes to packets or to
// nothing, and what decodes encodes back to the same packets; an open
// packet's data reads as a handshake or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/realtime/engineio_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto packet = decodeEnginePacket(text)) {
    if (decodeEnginePacket(encodeEnginePacket(*packet)) != packet) std::abort();
    if (packet->type == EngineType::Open) parseEngineOpen(packet->data);
  }
  if (const auto packets = decodePollingPayload(text)) {
    if (packets->empty() || decodePollingPayload(encodePollingPayload(*packets)) != packets) std::abort();
  }
  return 0;
}
