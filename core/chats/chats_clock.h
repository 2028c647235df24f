// The clock the chats read and wait on, so retry schedules can be driven by
// a test's hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/cancellation.h"
#include "core/runtime/task.h"
#include "core/runtime/timers.h"

namespace velna::core {

class ChatsClock {
 public:
  virtual ~ChatsClock() = default;
  // Milliseconds since the epoch.
  virtual std::int64_t nowMs() const = 0;
  // Raises Cancelled when `token` fires first.
  virtual Task<void> sleep(Milliseconds delay, CancellationToken token) = 0;
};

// The wall clock and the loop's timers.
class SystemChatsClock final : public ChatsClock {
 public:
  std::int64_t nowMs() const override;
  Task<void> sleep(Milliseconds delay, CancellationToken token) override;
};

// "2026-12-12T18:10:12.345Z".
std::string isoTime(std::int64_t epochMs);

// Milliseconds since the epoch of an ISO 8601 instant as services write them
// ("2026-12-12T18:10:12.345Z", "2026-12-12T20:10:12+02:00", or a date alone
// for its midnight in UTC); nothing for other texts, including times without
// a zone, which name no instant.
std::optional<std::int64_t> isoInstantMs(std::string_view text);

}  // namespace velna::core
