/*
 * Builds and reads the two layers of a chat message: the outer JSON envelope that names the Megolm
 * algorithm and carries the ciphertext, and the inner plaintext payload that the group session
 * encrypts. Both readers return nullopt for bad input instead of raising.
 */
#include "core/crypto/chat_envelope.h"

#include "core/content/validator.h"
#include "core/crypto/group_session.h"
#include "core/json/json_depth.h"
#include "core/json/json_fields.h"

namespace velna::core {
namespace {

// The payload wraps the content in one object with the chat id beside it.
constexpr std::size_t kPayloadOverhead = 4096;

}  // namespace

nlohmann::json envelopeJson(const ChatEnvelope& envelope) {
  return {{"alg", kMegolmAlgorithm},
          {"session_id", envelope.sessionId},
          {"sender_key", envelope.senderKey},
          {"device_id", envelope.deviceId},
          {"ciphertext", envelope.ciphertext}};
}

std::optional<ChatEnvelope> readEnvelope(const nlohmann::json& value) {
  // Any alg other than kMegolmAlgorithm is refused before the other fields are read.
  if (textField(value, "alg") != kMegolmAlgorithm) return std::nullopt;
  ChatEnvelope envelope{textField(value, "session_id"), textField(value, "sender_key"), textField(value, "device_id"),
                        textField(value, "ciphertext")};
  // device_id is left out of this check, so an envelope without it still reads.
  if (envelope.sessionId.empty() || envelope.senderKey.empty() || envelope.ciphertext.empty()) return std::nullopt;
  return envelope;
}

std::string payloadText(const std::string& chatId, const nlohmann::json& content) {
  return nlohmann::json{{"chat_id", chatId}, {"content", content}}.dump();
}

std::optional<ChatPayload> readPayload(std::string_view text) {
  // Size and nesting are checked on the raw text before parsing, so oversized or deeply nested
  // input never reaches the parser. The extra depth level allows for the wrapping object around
  // content.
  if (text.size() > kMaxContentBytes + kPayloadOverhead || !textDepthAtMost(text, kMaxContentDepth + 1)) {
    return std::nullopt;
  }
  // The false argument makes parse return a discarded value instead of throwing; is_object is
  // false for that value, so malformed text stops here.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  ChatPayload payload{textField(parsed, "chat_id"), nlohmann::json()};
  // A missing content key leaves content as JSON null rather than failing the read.
  if (const auto content = parsed.find("content"); content != parsed.end()) payload.content = std::move(*content);
  return payload;
}

}  // namespace velna::core
