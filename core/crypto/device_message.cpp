/*
 * Turns raw mailbox JSON into an IncomingDeviceMessage and checks a decrypted key message's
 * envelope against the expected parties. Neither raises on bad input: it relies on textField
 * reading absent or mistyped fields as empty and on parsing with exceptions off.
 */
#include "core/crypto/device_message.h"

#include "core/json/json_depth.h"
#include "core/json/json_fields.h"

namespace velna::core {

std::optional<IncomingDeviceMessage> readIncoming(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  IncomingDeviceMessage incoming;
  incoming.senderUser = textField(message, "sender_user_id");
  incoming.senderDevice = textField(message, "sender_device_id");
  const auto content = message.find("content");
  // With no content, the sender ids are set and the rest keep their defaults: empty text and type
  // -1.
  if (content == message.end()) return incoming;
  incoming.senderKey = textField(*content, "sender_key");
  incoming.body = textField(*content, "body");
  if (content->is_object()) {
    const auto type = content->find("type");
    // Only an integer type is kept, so a string "0" stays -1.
    if (type != content->end() && type->is_number_integer()) incoming.type = type->get<std::int64_t>();
  }
  return incoming;
}

std::optional<nlohmann::json> readKeyMessage(std::string_view plaintext, const KeyMessageParties& parties) {
  // Size and depth are checked on the raw text before parsing, which bounds the parser's work.
  if (plaintext.size() > kMaxKeyMessageBytes || !textDepthAtMost(plaintext, kMaxKeyMessageDepth)) return std::nullopt;
  nlohmann::json body = nlohmann::json::parse(plaintext, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  const bool matches = textField(body, "recipient_device") == parties.recipientDevice &&
                       textField(body, "recipient_ed25519") == parties.recipientEd25519 &&
                       textField(body, "sender_user") == parties.senderUser &&
                       textField(body, "sender_device") == parties.senderDevice &&
                       textField(body, "sender_ed25519") == parties.senderEd25519;
  // Empty device ids are refused even when every field matches, so empty parties never match a
  // body that lacks them.
  if (!matches || parties.recipientDevice.empty() || parties.senderDevice.empty()) return std::nullopt;
  return body;
}

}  // namespace velna::core
