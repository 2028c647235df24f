/*
 * Reads and writes Engine.IO packets as plain text. A packet is one type digit followed by its
 * data, or 'b' plus encoded data for a binary message. A polling body joins packets with the
 * record separator. Every decoder returns nothing on any malformed or oversized input instead of
 * raising. parseEngineOpen checks JSON depth before parsing and requires a sid and both timings
 * before returning a handshake.
 */
#include "core/realtime/engineio_packet.h"

#include "core/api/answer.h"
#include "core/json/json_depth.h"

namespace velna::core {

namespace {

constexpr char kRecordSeparator = '\x1e';

// A positive whole number of milliseconds below a day, as the server sends
// its timings; anything else is not a usable handshake.
std::optional<std::chrono::milliseconds> milliseconds(const Json& object, const char* name) {
  const auto field = object.find(name);
  // Only an unsigned JSON integer passes, so a negative value or a float such as 25000.0 is
  // refused.
  if (field == object.end() || !field->is_number_unsigned()) return std::nullopt;
  const auto value = field->get<std::uint64_t>();
  // 86,400,000 ms is one day; zero is refused as well.
  if (value == 0 || value > 86'400'000) return std::nullopt;
  return std::chrono::milliseconds(value);
}

}  // namespace

std::optional<EnginePacket> decodeEnginePacket(std::string_view text) {
  if (text.empty() || text.size() > kMaxEnginePayload) return std::nullopt;
  // 'b' is tested before the digit range because it lies outside '0'..'6'.
  if (text.front() == 'b') return EnginePacket{EngineType::Message, std::string(text.substr(1)), true};
  if (text.front() < '0' || text.front() > '6') return std::nullopt;
  // The enumerators equal their digit characters, so '4' casts straight to Message.
  return EnginePacket{static_cast<EngineType>(text.front()), std::string(text.substr(1)), false};
}

std::string encodeEnginePacket(const EnginePacket& packet) {
  if (packet.binary) return "b" + packet.data;
  return static_cast<char>(packet.type) + packet.data;
}

std::optional<std::vector<EnginePacket>> decodePollingPayload(std::string_view body) {
  if (body.empty() || body.size() > kMaxEnginePayload) return std::nullopt;
  std::vector<EnginePacket> packets;
  while (true) {
    // With no separator, find gives npos and substr takes the rest: "2\x1e3" yields a Ping and
    // then a Pong.
    const std::size_t end = body.find(kRecordSeparator);
    auto packet = decodeEnginePacket(body.substr(0, end));
    if (!packet) return std::nullopt;
    packets.push_back(std::move(*packet));
    if (end == std::string_view::npos) return packets;
    // A trailing separator leaves an empty remainder, which decodes to nothing, so "2\x1e" is
    // refused as a whole.
    body.remove_prefix(end + 1);
  }
}

std::string encodePollingPayload(const std::vector<EnginePacket>& packets) {
  std::string body;
  for (const auto& packet : packets) {
    if (!body.empty()) body += kRecordSeparator;
    body += encodeEnginePacket(packet);
  }
  return body;
}

std::optional<EngineOpen> parseEngineOpen(std::string_view data) {
  // Depth is checked on the raw text so deep input is never parsed.
  if (!textDepthAtMost(data, kMaxPacketDepth)) return std::nullopt;
  const auto json = parseJson(data);
  if (!json || !json->is_object()) return std::nullopt;
  EngineOpen open;
  const auto sid = json->find("sid");
  if (sid == json->end() || !sid->is_string() || sid->get_ref<const std::string&>().empty()) return std::nullopt;
  open.sid = sid->get<std::string>();
  const auto interval = milliseconds(*json, "pingInterval");
  const auto timeout = milliseconds(*json, "pingTimeout");
  if (!interval || !timeout) return std::nullopt;
  open.pingInterval = *interval;
  open.pingTimeout = *timeout;
  if (const auto upgrades = json->find("upgrades"); upgrades != json->end() && upgrades->is_array()) {
    for (const auto& upgrade : *upgrades) {
      if (upgrade.is_string()) open.upgrades.push_back(upgrade.get<std::string>());
    }
  }
  if (const auto limit = json->find("maxPayload"); limit != json->end() && limit->is_number_unsigned()) {
    // A larger server limit is capped at the local one; when the field is absent the default
    // stays.
    open.maxPayload = std::min<std::size_t>(limit->get<std::uint64_t>(), kMaxEnginePayload);
  }
  return open;
}

}  // namespace velna::core
