#include "core/chats/send_rules.h"

#include "core/content/kinds.h"
#include "core/content/validator.h"

namespace velna::core {

bool isRejection(int status) { return status >= 400 && status <= 499 && status != 408 && status != 429; }

std::chrono::milliseconds retryDelay(unsigned misses) {
  std::chrono::milliseconds delay = kRetryFirst;
  for (unsigned i = 0; i < misses && delay < kRetryMost; ++i) delay *= 2;
  return std::min(delay, kRetryMost);
}

std::string outboxKind(const Json& content) {
  const auto valid = validateContent(content);
  if (!valid) return {};
  const MessageKind kind = kindOf(*valid);
  if (kind == MessageKind::Notice || kind == MessageKind::Vote) return std::string(kindName(kind));
  return "message";
}

}  // namespace velna::core
