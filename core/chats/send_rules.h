// The rules that sort send outcomes, space out retries and decide what may
// be sent.
#pragma once

#include <chrono>
#include <optional>

#include "core/content/content.h"
#include "core/content/kinds.h"
#include "core/web/address.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kSendTimeout{30000};
inline constexpr std::chrono::milliseconds kShowFailedAfter{120000};
inline constexpr std::chrono::milliseconds kRetryFirst{1000};
inline constexpr std::chrono::milliseconds kRetryMost{30000};
inline constexpr std::chrono::milliseconds kPrepareInterval{60000};

// A status that will not change by trying again: 400 to 499 except 401,
// 408 and 429. A 401 is about the token, not the message: the message waits
// until its account signs in again.
bool isRejection(int status);

// 1 s doubled per consecutive miss before this one, at most 30 s.
std::chrono::milliseconds retryDelay(unsigned misses);

// Raises ContentError with the size rule's text ("Too long to send. Remove
// about N characters.") for a text or an edit too long to send.
void requireSendableSize(const Content& content);

// The outbox kind of a content sent as a message: Notice, Vote or Message.
// Nothing when the content is not valid; raises as requireSendableSize.
std::optional<MessageKind> outboxKind(const Json& content);

}  // namespace velna::core
