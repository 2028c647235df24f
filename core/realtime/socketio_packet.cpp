/*
 * Decodes and encodes Socket.IO text packets. A packet is a one-character type, then an attachment
 * count and '-' for binary types, then an optional namespace ending in a comma, then an optional
 * numeric ack id, then JSON data. decodeSocketPacket reads these parts in that order and bounds
 * JSON nesting before parsing. It then checks through fits that the data's shape suits the type.
 * eventOf and eventPacket convert Event packets to and from a name plus one payload.
 */
#include "core/realtime/socketio_packet.h"

#include <charconv>

#include "core/api/answer.h"
#include "core/json/json_depth.h"

namespace velna::core {

namespace {

bool hasBinaryAttachments(SocketType type) { return type == SocketType::BinaryEvent || type == SocketType::BinaryAck; }

// Whether `data` has the shape the protocol allows for `type`.
bool fits(SocketType type, const std::optional<Json>& data) {
  switch (type) {
    case SocketType::Connect:
      return !data || data->is_object();
    case SocketType::Disconnect:
      return !data;
    case SocketType::ConnectError:
      return data && (data->is_object() || data->is_string());
    case SocketType::Event:
    case SocketType::BinaryEvent:
      // Events are named by text; the service names no event otherwise.
      return data && data->is_array() && !data->empty() && data->front().is_string();
    case SocketType::Ack:
    case SocketType::BinaryAck:
      return data && data->is_array();
  }
  return false;
}

// Reads a run of digits; nothing when there is none or it overflows.
std::optional<std::uint64_t> readNumber(std::string_view& text) {
  std::uint64_t value = 0;
  // from_chars leaves `end` at the start when there are no digits and reports an error when the
  // value exceeds 64 bits, so both cases give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::optional<SocketPacket> decodeSocketPacket(std::string_view text) {
  // The enum's values are the type characters themselves, so checking the range '0' to '6' lets
  // the cast below yield a valid SocketType.
  if (text.empty() || text.front() < '0' || text.front() > '6') return std::nullopt;
  SocketPacket packet;
  packet.type = static_cast<SocketType>(text.front());
  text.remove_prefix(1);

  if (hasBinaryAttachments(packet.type)) {
    const auto count = readNumber(text);
    if (!count || text.empty() || text.front() != '-') return std::nullopt;
    packet.attachments = *count;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '/') {
    // Without a comma the rest is all namespace: "1/chat" gives nsp "/chat" and no data.
    const std::size_t comma = text.find(',');
    packet.nsp = std::string(text.substr(0, comma));
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    packet.id = readNumber(text);
    if (!packet.id) return std::nullopt;
  }
  if (!text.empty()) {
    // Nesting depth is checked on the raw text, so deeply nested input is refused before the
    // parser sees it.
    if (!textDepthAtMost(text, kMaxPacketDepth)) return std::nullopt;
    packet.data = parseJson(text);
    if (!packet.data) return std::nullopt;
  }
  if (!fits(packet.type, packet.data)) return std::nullopt;
  return packet;
}

std::string encodeSocketPacket(const SocketPacket& packet) {
  std::string text(1, static_cast<char>(packet.type));
  if (hasBinaryAttachments(packet.type)) text += std::to_string(packet.attachments) + "-";
  // The main namespace is left out, so eventPacket("x") encodes as `2["x"]`.
  if (packet.nsp != "/") text += packet.nsp + ",";
  if (packet.id) text += std::to_string(*packet.id);
  // With the replace error handler, invalid UTF-8 in strings becomes replacement characters
  // instead of making dump throw.
  if (packet.data) text += packet.data->dump(-1, ' ', false, Json::error_handler_t::replace);
  return text;
}

std::optional<SocketEvent> eventOf(const SocketPacket& packet) {
  if (packet.type != SocketType::Event || !packet.data) return std::nullopt;
  // For a decoded packet, fits has already made the data a non-empty array with a string first.
  // Arguments after the second are not carried over.
  return SocketEvent{packet.data->front().get<std::string>(), packet.data->size() > 1 ? (*packet.data)[1] : Json()};
}

SocketPacket eventPacket(std::string_view name, const Json& payload) {
  Json arguments = Json::array({std::string(name)});
  // eventOf reads a missing second argument back as null, so a null payload round-trips without
  // being sent.
  if (!payload.is_null()) arguments.push_back(payload);
  return SocketPacket{SocketType::Event, "/", std::nullopt, 0, std::move(arguments)};
}

}  // namespace velna::core
