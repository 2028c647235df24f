// The clock the chats read and wait on, so retry schedules can be driven by
// a test's hand.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace velna::core
