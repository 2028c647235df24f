// The rules that sort send outcomes and space out retries.
#pragma once

#include <chrono>
#include <string>

#include "core/web/address.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kSendTimeout{30000};
inline constexpr std::chrono::milliseconds kShowFailedAfter{120000};
inline constexpr std::chrono::milliseconds kRetryFirst{1000};
inline constexpr std::chrono::milliseconds kRetryMost{30000};
inline constexpr std::chrono::milliseconds kPrepareInterval{60000};

// A status that will not change by trying again: 400 to 499 except 408
// and 429.
bool isRejection(int status);

// 1 s doubled per consecutive miss before this one, at most 30 s.
std::chrono::milliseconds retryDelay(unsigned misses);

// The outbox kind of a content sent as a message: "notice", "vote" or
// "message". Nothing when the content is not valid.
std::string outboxKind(const Json& content);

}  // namespace velna::core
