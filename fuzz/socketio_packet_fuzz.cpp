// Any Socket.IO packet text decodes to a packet of an allowed shape or to
// nothing; a decoded packet encodes to text that decodes to it again, and an
// event packet always yields its event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/realtime/socketio_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto packet = decodeSocketPacket(text);
  if (!packet) return 0;
  if (packet->type == SocketType::Event && !eventOf(*packet)) std::abort();
  const auto again = decodeSocketPacket(encodeSocketPacket(*packet));
  if (!again || again->type != packet->type || again->id != packet->id || again->nsp != packet->nsp) std::abort();
  return 0;
}
