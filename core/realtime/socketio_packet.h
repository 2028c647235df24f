// Socket.IO protocol 5 packets, carried in Engine.IO messages. Pure
// functions: the decoder refuses anything malformed instead of guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/web/address.h"
#include "core/realtime/engineio_packet.h"

namespace velna::core {

enum class SocketType : char {
  Connect = '0',
  Disconnect = '1',
  Event = '2',
  Ack = '3',
  ConnectError = '4',
  BinaryEvent = '5',
  BinaryAck = '6',
};

struct SocketPacket {
  SocketType type = SocketType::Event;
  std::string nsp = "/";
  std::optional<std::uint64_t> id;  // acknowledgement id
  std::size_t attachments = 0;      // binary packets only
  std::optional<Json> data;
  bool operator==(const SocketPacket&) const = default;
};

// An event by name with its first argument (null when it has none).
struct SocketEvent {
  std::string name;
  Json payload;
  bool operator==(const SocketEvent&) const = default;
};

std::optional<SocketPacket> decodeSocketPacket(std::string_view text);
std::string encodeSocketPacket(const SocketPacket& packet);

// The event an Event packet carries; nothing for other packets.
std::optional<SocketEvent> eventOf(const SocketPacket& packet);
// An Event packet on the main namespace; a null payload sends no argument.
SocketPacket eventPacket(std::string_view name, const Json& payload = nullptr);

}  // namespace velna::core
