// Engine.IO and Socket.IO packets, and the origin the sockets go to.
#include <gtest/gtest.h>

#include "core/realtime/engineio_packet.h"
#include "core/realtime/socket_origin.h"
#include "core/realtime/socketio_packet.h"

namespace velna::core {
namespace {

// The first character is the Engine.IO type and the rest is the data, so "42[...]" is a Message
// whose data is the Socket.IO text "2[...]". A leading 'b' marks a binary Message whose data stays
// as Base64 text.
TEST(EnginePackets, DecodeWhatTheServerSends) {
  const struct {
    std::string_view text;
    std::optional<EnginePacket> packet;
  } cases[] = {
      {"2", EnginePacket{EngineType::Ping, "", false}},
      {"3probe", EnginePacket{EngineType::Pong, "probe", false}},
      {"42[\"x\"]", EnginePacket{EngineType::Message, "2[\"x\"]", false}},
      {"6", EnginePacket{EngineType::Noop, "", false}},
      {"bAQID", EnginePacket{EngineType::Message, "AQID", true}},
      {"", std::nullopt},
      {"7", std::nullopt},
      {"x2", std::nullopt},
      {"/2", std::nullopt},
  };
  // Empty text, the unknown type 7 and a non-digit first character are refused.
  for (const auto& c : cases) EXPECT_EQ(decodeEnginePacket(c.text), c.packet) << c.text;
  // Text one byte longer than kMaxEnginePayload is refused whatever it holds.
  EXPECT_EQ(decodeEnginePacket(std::string(kMaxEnginePayload + 1, '4')), std::nullopt);
}

TEST(EnginePackets, PollingPayloadsSplitOnRecordSeparators) {
  const std::vector<EnginePacket> packets{{EngineType::Ping, "", false},
                                          {EngineType::Message, "2[\"a\",{}]", false},
                                          {EngineType::Message, "AQ==", true}};
  // Packets are joined with the record separator 0x1e, with none after the last.
  const std::string body = encodePollingPayload(packets);
  EXPECT_EQ(body, "2\x1e" "42[\"a\",{}]\x1e" "bAQ==");
  EXPECT_EQ(decodePollingPayload(body), packets);
  // Refused here: an empty body, an empty packet before, after or between separators, and a packet
  // of the unknown type 9.
  for (const std::string_view broken : {"", "2\x1e", "\x1e" "2", "2\x1e" "9", "4x\x1e\x1e"}) {
    EXPECT_EQ(decodePollingPayload(broken), std::nullopt) << broken;
  }
}

TEST(EnginePackets, OpenHandshake) {
  // upgrades keeps only its string entries, so the number 3 is dropped.
  const auto open = parseEngineOpen(
      R"({"sid":"abc","upgrades":["websocket",3],"pingInterval":25000,"pingTimeout":20000,"maxPayload":5000000})");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->sid, "abc");
  EXPECT_EQ(open->upgrades, std::vector<std::string>{"websocket"});
  EXPECT_EQ(open->pingInterval.count(), 25000);
  // A maxPayload above kMaxEnginePayload is lowered to it.
  EXPECT_EQ(open->maxPayload, kMaxEnginePayload);  // never more than we read
  // Refused here: an empty or non-string sid, a ping interval that is zero, negative or as large
  // as 1e12, a JSON array instead of an object, broken JSON and empty text.
  for (const std::string_view refused :
       {R"({"sid":"","pingInterval":1,"pingTimeout":1})", R"({"sid":"a","pingInterval":0,"pingTimeout":1})",
        R"({"sid":"a","pingInterval":-5,"pingTimeout":1})", R"({"sid":"a","pingInterval":1e12,"pingTimeout":1})",
        R"({"sid":7,"pingInterval":1,"pingTimeout":1})", R"(["sid"])", "{", ""}) {
    EXPECT_EQ(parseEngineOpen(refused), std::nullopt) << refused;
  }
}

TEST(SocketPackets, DecodeTable) {
  // The expected packets fill type, namespace, ack id, attachment count and payload in that order.
  // Without a namespace it is "/", a named one ends at a comma, and digits right after that are
  // the ack id. "51-" is a binary event with one attachment.
  const struct {
    std::string_view text;
    std::optional<SocketPacket> packet;
  } cases[] = {
      {"0", SocketPacket{SocketType::Connect, "/", std::nullopt, 0, std::nullopt}},
      {R"(0{"sid":"x"})", SocketPacket{SocketType::Connect, "/", std::nullopt, 0, Json{{"sid", "x"}}}},
      {"0/admin,", SocketPacket{SocketType::Connect, "/admin", std::nullopt, 0, std::nullopt}},
      {"1", SocketPacket{SocketType::Disconnect, "/", std::nullopt, 0, std::nullopt}},
      {R"(2["typing",{"active":true}])",
       SocketPacket{SocketType::Event, "/", std::nullopt, 0, Json::array({"typing", {{"active", true}}})}},
      {R"(2/chat,12["x"])", SocketPacket{SocketType::Event, "/chat", 12, 0, Json::array({"x"})}},
      {R"(3/chat,12[])", SocketPacket{SocketType::Ack, "/chat", 12, 0, Json::array()}},
      {R"(4{"message":"Not signed in."})",
       SocketPacket{SocketType::ConnectError, "/", std::nullopt, 0, Json{{"message", "Not signed in."}}}},
      {R"(51-["file",{"_placeholder":true,"num":0}])",
       SocketPacket{SocketType::BinaryEvent, "/", std::nullopt, 1,
                    Json::array({"file", {{"_placeholder", true}, {"num", 0}}})}},
      // refused: wrong shapes, bad numbers, broken JSON, unknown types
      {"", std::nullopt},
      {"7", std::nullopt},
      {"2", std::nullopt},
      {"2[]", std::nullopt},
      {"2[{}]", std::nullopt},
      {"2[7]", std::nullopt},
      {R"(2{"a":1})", std::nullopt},
      {"0[1]", std::nullopt},
      {"1{}", std::nullopt},
      {"4", std::nullopt},
      {"3{}", std::nullopt},
      {R"(2["x")", std::nullopt},
      {"299999999999999999999999[\"x\"]", std::nullopt},
      {"5[\"x\"]", std::nullopt},
      {"51[\"x\"]", std::nullopt},
  };
  // The refused texts include events without a non-empty array led by a string, Connect with an
  // array, Disconnect or Ack with an object, ConnectError without a payload, an ack id too large
  // to hold, and a binary event without its count and dash.
  for (const auto& c : cases) EXPECT_EQ(decodeSocketPacket(c.text), c.packet) << c.text;

  // Nesting that a copy or dump would recurse through is refused unparsed.
  const auto nested = [](int depth) {
    // One outer array holds "x" and depth - 1 nested arrays, so the text nests exactly `depth`
    // deep.
    return "2[\"x\"," + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "]";
  };
  EXPECT_TRUE(decodeSocketPacket(nested(kMaxPacketDepth)));
  EXPECT_EQ(decodeSocketPacket(nested(kMaxPacketDepth + 1)), std::nullopt);
  // A depth of 200000 is refused too, without being parsed.
  EXPECT_EQ(decodeSocketPacket(nested(200000)), std::nullopt);
}

TEST(SocketPackets, EncodeReadsBackAndEventsCarryTheirPayload) {
  const SocketPacket connect{SocketType::Connect, "/", std::nullopt, 0, Json{{"token", "t"}, {"away", true}}};
  // The payload's keys come out sorted, not in the order they were given.
  EXPECT_EQ(encodeSocketPacket(connect), R"(0{"away":true,"token":"t"})");
  const SocketPacket heartbeat = eventPacket("heartbeat");
  EXPECT_EQ(encodeSocketPacket(heartbeat), R"(2["heartbeat"])");
  const SocketPacket typing = eventPacket("typing", Json{{"chat_id", "c"}, {"active", false}});
  // Each packet, including an Ack with an id in a named namespace, must survive encoding and
  // decoding unchanged.
  for (const auto& packet : {connect, heartbeat, typing, SocketPacket{SocketType::Ack, "/x", 7, 0, Json::array()}}) {
    EXPECT_EQ(decodeSocketPacket(encodeSocketPacket(packet)), packet);
  }
  EXPECT_EQ(eventOf(typing), (SocketEvent{"typing", Json{{"chat_id", "c"}, {"active", false}}}));
  // An event with no payload gives null data, and a Connect packet gives no event at all.
  EXPECT_EQ(eventOf(heartbeat), (SocketEvent{"heartbeat", nullptr}));
  EXPECT_EQ(eventOf(connect), std::nullopt);
}

TEST(SocketOrigins, ParseTable) {
  // Only http and https are read. Each expected origin lists the host, the port, the host as
  // written with any non-default port, and whether TLS is used.
  const struct {
    std::string_view origin;
    std::optional<SocketOrigin> parsed;
  } cases[] = {
      {"http://127.0.0.1:8470", SocketOrigin{"127.0.0.1", "8470", "127.0.0.1:8470"}},
      {"http://localhost/", SocketOrigin{"localhost", "80", "localhost"}},
      {"http://[::1]:9", SocketOrigin{"::1", "9", "[::1]:9"}},
      {"https://velna.example", SocketOrigin{"velna.example", "443", "velna.example", true}},
      {"https://127.0.0.1:8443/", SocketOrigin{"127.0.0.1", "8443", "127.0.0.1:8443", true}},
      {"wss://velna.example", std::nullopt},
      {"ws://localhost", std::nullopt},
      {"http://", std::nullopt},
      {"http://host:99999", std::nullopt},
      {"http://host:", std::nullopt},
      {"http://user@host", std::nullopt},
      {"http://host/path", std::nullopt},
      {"http://[::1", std::nullopt},
  };
  // A missing port becomes 80 or 443 and is then left out of the third field. An IPv6 host loses
  // its brackets in the first field only. Refused: ws and wss, no host, an empty or out-of-range
  // port, user info, a path, and an unclosed bracket.
  for (const auto& c : cases) EXPECT_EQ(parseSocketOrigin(c.origin), c.parsed) << c.origin;
  // The session id is percent-encoded in the query, so its space becomes %20.
  EXPECT_EQ(engineTarget("polling", "a b"), "/socket.io/?EIO=4&transport=polling&sid=a%20b");
}

}  // namespace
}  // namespace velna::core
