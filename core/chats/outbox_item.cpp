/*
 * Converts outbox items to and from their stored JSON entries, and names send outcomes. toJson
 * always writes the core fields and adds relatesTo, threadRoot, attachments and forwarded only
 * when they are non-empty. readOutboxItem reads each field back, with a missing field read as
 * empty, and refuses an entry that lacks a chat id or client id or whose kind the outbox does not
 * send.
 */
#include "core/chats/outbox_item.h"

#include "core/chats/client_state.h"
#include "core/chats/records.h"

namespace velna::core {
namespace {

// An unknown kind text parses to nothing and falls back to System, which this refuses, so such
// entries are dropped on reading.
bool sentFromOutbox(MessageKind kind) {
  return kind == MessageKind::Message || kind == MessageKind::Notice || kind == MessageKind::Vote ||
         kind == MessageKind::Reaction || kind == MessageKind::Edit;
}

// Keeps only the string elements of an array field: ["a", 3, "b"] gives {"a", "b"}. A missing or
// non-array field gives an empty list.
std::vector<std::string> textsIn(const Json& record, const char* field) {
  std::vector<std::string> texts;
  const auto list = record.find(field);
  if (list == record.end() || !list->is_array()) return texts;
  for (const Json& text : *list) {
    if (text.is_string()) texts.push_back(text.get<std::string>());
  }
  return texts;
}

}  // namespace

std::string_view outcomeName(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::Sent:
      return "sent";
    case SendOutcome::Refused:
      return "refused";
    case SendOutcome::Queued:
      // Queued leaves the switch, so it and any value outside the three read "queued".
      break;
  }
  return "queued";
}

// addEchoes compares this key with a view's key to decide where the echo is shown.
std::string OutboxItem::view() const { return viewKey(chatId, threadRoot); }

Json toJson(const OutboxItem& item) {
  Json stored = {{"chatId", item.chatId},
                 {"clientId", item.clientId},
                 {"kind", std::string(kindName(item.kind))},
                 {"content", item.content},
                 {"mentions", item.mentions},
                 {"queuedAt", item.queuedAt}};
  if (!item.relatesTo.empty()) stored["relatesTo"] = item.relatesTo;
  if (!item.threadRoot.empty()) stored["threadRoot"] = item.threadRoot;
  if (!item.attachments.empty()) stored["attachments"] = item.attachments;
  // An empty or non-array forwarded value is left out of the entry.
  if (item.forwarded.is_array() && !item.forwarded.empty()) stored["forwarded"] = item.forwarded;
  return stored;
}

std::optional<OutboxItem> readOutboxItem(const Json& stored) {
  if (!stored.is_object()) return std::nullopt;
  const std::optional<MessageKind> kind = parseKind(textField(stored, "kind"));
  OutboxItem item{.chatId = textField(stored, "chatId"),
                  .clientId = textField(stored, "clientId"),
                  .kind = kind.value_or(MessageKind::System),
                  .content = stored.value("content", Json()),
                  .relatesTo = textField(stored, "relatesTo"),
                  .mentions = textsIn(stored, "mentions"),
                  .threadRoot = textField(stored, "threadRoot"),
                  .attachments = textsIn(stored, "attachments"),
                  .forwarded = Json::array(),
                  .queuedAt = countField(stored, "queuedAt")};
  // The fields are checked after building the item, so a missing text field reads as empty here
  // and the entry is refused.
  if (item.chatId.empty() || item.clientId.empty() || !sentFromOutbox(item.kind)) return std::nullopt;
  // A forwarded value that is not an array keeps the empty array set above.
  if (const auto forwarded = stored.find("forwarded"); forwarded != stored.end() && forwarded->is_array()) {
    item.forwarded = *forwarded;
  }
  return item;
}

}  // namespace velna::core
