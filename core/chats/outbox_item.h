// What waits in the outbox, and what an attempt to send it comes to. Items
// travel inside the chats as records; they become JSON only in the store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/kinds.h"
#include "core/web/address.h"

namespace velna::core {

// Confirmed by the service, refused for good, or kept to go out later.
enum class SendOutcome { Sent, Refused, Queued };

// "sent", "refused" or "queued", as the interface and velna-cli show it.
std::string_view outcomeName(SendOutcome outcome);

struct OutboxItem {
  std::string chatId;
  std::string clientId;  // the idempotency key
  // Message, Notice, Vote, Reaction or Edit.
  MessageKind kind = MessageKind::Message;
  Json content;  // the plain content to encrypt
  std::string relatesTo;  // the target of a relation, the poll of a vote
  std::vector<std::string> mentions;
  std::string threadRoot;  // thread replies only
  std::vector<std::string> attachments;  // media keys uploaded for it
  Json forwarded = Json::array();  // `key` and `message_id` of forwarded media, as the service takes them
  std::int64_t queuedAt = 0;  // milliseconds since the epoch when first queued

  // Messages and notices are shown as echoes in their view; relations are not.
  bool showsEcho() const { return kind == MessageKind::Message || kind == MessageKind::Notice; }
  // The key of the view it is sent to.
  std::string view() const;
};

// The stored form, one entry of the `outbox` list.
Json toJson(const OutboxItem& item);
// An entry read back from the store; nothing without a chat id, a client id
// and a kind the outbox sends. Fields of the wrong kind read as empty.
std::optional<OutboxItem> readOutboxItem(const Json& stored);

}  // namespace velna::core
