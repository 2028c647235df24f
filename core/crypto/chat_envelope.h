// The encrypted envelope of a chat message and the payload inside it. The
// envelope comes from the service and the payload from another device, so
// both readers take untrusted input and never raise.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velna::core {

struct ChatEnvelope {
  std::string sessionId;
  std::string senderKey;
  std::string deviceId;
  std::string ciphertext;
};

// {`alg`, `session_id`, `sender_key`, `device_id`, `ciphertext`}.
nlohmann::json envelopeJson(const ChatEnvelope& envelope);
// Nothing unless the value is an object naming the Megolm algorithm with
// non-empty `session_id`, `sender_key` and `ciphertext` (`device_id` may be
// absent).
std::optional<ChatEnvelope> readEnvelope(const nlohmann::json& value);

// The plaintext that the group session encrypts: {`chat_id`, `content`}.
std::string payloadText(const std::string& chatId, const nlohmann::json& content);

struct ChatPayload {
  std::string chatId;
  nlohmann::json content;
};

// Nothing when the text is not a JSON object within the content limits.
std::optional<ChatPayload> readPayload(std::string_view text);

}  // namespace velna::core
