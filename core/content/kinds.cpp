/*
 * Maps message kinds to and from their wire names through one table, chooses the kind a sender
 * gives each content type, and says which kinds appear as rows. The table serves both lookups, so
 * each name must appear only once.
 */
#include "core/content/kinds.h"

#include <array>
#include <utility>

namespace velna::core {

namespace {

// The array size must equal the number of entries, or the leftover elements are default pairs that
// lookups could match.
constexpr std::array<std::pair<MessageKind, std::string_view>, 8> kNames = {{
    {MessageKind::Message, "message"},
    {MessageKind::Notice, "notice"},
    {MessageKind::Vote, "vote"},
    {MessageKind::Reaction, "reaction"},
    {MessageKind::Edit, "edit"},
    {MessageKind::Delete, "delete"},
    {MessageKind::Import, "import"},
    {MessageKind::System, "system"},
}};

}  // namespace

// A value not found in the table falls back to "message".
std::string_view kindName(MessageKind kind) {
  for (const auto& [value, name] : kNames) {
    if (value == kind) return name;
  }
  return "message";
}

// The match is exact and case-sensitive; an unknown name gives nullopt, not a default.
std::optional<MessageKind> parseKind(std::string_view name) {
  for (const auto& [value, text] : kNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

// Notice and the ostrune title both map to Notice. Every type not tested here, including text,
// media, poll and call, maps to Message, so this never returns Delete or System.
MessageKind kindOf(const Content& content) {
  if (std::holds_alternative<NoticeContent>(content) || std::holds_alternative<OstruneTitleContent>(content)) {
    return MessageKind::Notice;
  }
  if (std::holds_alternative<VoteContent>(content)) return MessageKind::Vote;
  if (std::holds_alternative<ReactionContent>(content)) return MessageKind::Reaction;
  if (std::holds_alternative<EditContent>(content)) return MessageKind::Edit;
  if (std::holds_alternative<ImportedContent>(content)) return MessageKind::Import;
  return MessageKind::Message;
}

// Only reaction, edit and delete are hidden. A value outside the enumerators also gives false.
bool isShownAsRow(MessageKind kind) {
  switch (kind) {
    case MessageKind::Message:
    case MessageKind::System:
    case MessageKind::Vote:
    case MessageKind::Notice:
    case MessageKind::Import:
      return true;
    case MessageKind::Reaction:
    case MessageKind::Edit:
    case MessageKind::Delete:
      return false;
  }
  return false;
}

}  // namespace velna::core
