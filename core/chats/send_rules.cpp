/*
 * Sorts send outcomes, spaces out retries and applies the size rule before a content enters the
 * outbox. outboxKind validates the JSON, then calls requireSendableSize. That function measures
 * only text and edit contents through measured() and throws ContentError when checkSize reports
 * the content too long. Every other validated kind passes without a size check.
 */
#include "core/chats/send_rules.h"

#include "core/content/forwarding.h"
#include "core/content/size_rule.h"
#include "core/content/text_units.h"
#include "core/content/validator.h"

namespace velna::core {
namespace {

// What the estimate counts of a content: its body, its mentions and an
// attached link preview.
struct Measured {
  std::string_view body;
  std::size_t mentions = 0;
  std::uint64_t extra = 0;
};

std::optional<Measured> measured(const Content& content) {
  // A text's link preview counts as the UTF-16 length of its JSON dump. Edits carry no preview, so
  // their extra is 0.
  if (const auto* text = std::get_if<TextContent>(&content)) {
    return Measured{text->body, text->mentions ? text->mentions->size() : 0,
                    text->preview ? utf16Length(toJson(*text->preview).dump()) : 0};
  }
  if (const auto* edit = std::get_if<EditContent>(&content)) {
    return Measured{edit->body, edit->mentions ? edit->mentions->size() : 0, 0};
  }
  return std::nullopt;
}

}  // namespace

bool isRejection(int status) {
  return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

std::chrono::milliseconds retryDelay(unsigned misses) {
  std::chrono::milliseconds delay = kRetryFirst;
  // The loop stops as soon as the delay reaches 30000, so any miss count costs at most five
  // doublings.
  for (unsigned i = 0; i < misses && delay < kRetryMost; ++i) delay *= 2;
  return std::min(delay, kRetryMost);
}

void requireSendableSize(const Content& content) {
  const std::optional<Measured> size = measured(content);
  if (!size) return;
  const SizeCheck check = checkSize(size->body, size->mentions, size->extra);
  if (check.tooLong) throw ContentError(check.message);
}

std::optional<MessageKind> outboxKind(const Json& content) {
  const auto valid = validateContent(content);
  if (!valid) return std::nullopt;
  requireSendableSize(*valid);
  const MessageKind kind = kindOf(*valid);
  if (kind == MessageKind::Notice || kind == MessageKind::Vote) return kind;
  return MessageKind::Message;
}

}  // namespace velna::core
