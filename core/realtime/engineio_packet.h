// Engine.IO protocol 4 packets: the framing under Socket.IO. Pure functions
// over text so that everything the server sends is read without I/O and can
// be fuzzed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velna::core {

// Larger frames and polling bodies are refused unread (the server's own
// default limit is the same).
inline constexpr std::size_t kMaxEnginePayload = 1'000'000;
// The service's JSON nests a few levels; deeper JSON is refused unparsed,
// since copying or writing out a parsed value recurses.
inline constexpr int kMaxPacketDepth = 32;

enum class EngineType : char {
  Open = '0',
  Close = '1',
  Ping = '2',
  Pong = '3',
  Message = '4',
  Upgrade = '5',
  Noop = '6',
};

struct EnginePacket {
  EngineType type = EngineType::Noop;
  std::string data;
  // A binary message sent over long-polling ("b" + Base64); kept encoded.
  bool binary = false;
  bool operator==(const EnginePacket&) const = default;
};

// The server's `open` packet.
struct EngineOpen {
  std::string sid;
  std::vector<std::string> upgrades;
  std::chrono::milliseconds pingInterval{25000};
  std::chrono::milliseconds pingTimeout{20000};
  std::size_t maxPayload = kMaxEnginePayload;
  bool operator==(const EngineOpen&) const = default;
};

// One packet of a WebSocket text frame; nothing when it is not one.
std::optional<EnginePacket> decodeEnginePacket(std::string_view text);
std::string encodeEnginePacket(const EnginePacket& packet);

// A long-polling body: packets separated by the record separator (0x1E).
// Nothing when any packet in it is malformed.
std::optional<std::vector<EnginePacket>> decodePollingPayload(std::string_view body);
std::string encodePollingPayload(const std::vector<EnginePacket>& packets);

// The handshake carried by an `open` packet; nothing without a usable `sid`
// and positive timings.
std::optional<EngineOpen> parseEngineOpen(std::string_view data);

}  // namespace velna::core
