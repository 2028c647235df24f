// A clock the test moves by hand: sleepers wake only when it is advanced
// past their time, in time order.
#pragma once

#include <map>
#include <optional>
#include <utility>

#include "core/chats/chats_clock.h"
#include "core/runtime/deferred.h"

namespace velna::core::testing {

class ManualClock final : public ChatsClock {
 public:
  std::int64_t now = 1'800'000'000'000;

  std::int64_t nowMs() const override { return now; }

  Task<void> sleep(Milliseconds delay, CancellationToken token) override {
    const std::uint64_t id = ++lastId_;
    Signal woken;
    sleepers_.emplace(id, Sleeper{now + delay.count(), woken});
    const std::size_t registration = token.onCancel([this, id] {
      const auto it = sleepers_.find(id);
      if (it == sleepers_.end()) return;
      Signal signal = it->second.signal;
      sleepers_.erase(it);
      signal.reject(std::make_exception_ptr(Cancelled()));
    });
    co_await woken;
    token.remove(registration);
  }

  // The earliest waking time, if anyone sleeps.
  std::optional<std::int64_t> nextDue() const {
    std::optional<std::int64_t> due;
    for (const auto& [id, sleeper] : sleepers_) {
      if (!due || sleeper.due < *due) due = sleeper.due;
    }
    return due;
  }
  std::size_t sleeping() const { return sleepers_.size(); }

  // Moves to `to`, waking every sleeper due by then.
  void advanceTo(std::int64_t to) {
    while (auto due = nextDue()) {
      if (*due > to) break;
      now = *due;
      for (auto it = sleepers_.begin(); it != sleepers_.end();) {
        if (it->second.due != *due) {
          ++it;
          continue;
        }
        Signal signal = it->second.signal;
        it = sleepers_.erase(it);
        signal.resolve(Settled{});
      }
    }
    now = to;
  }

 private:
  struct Sleeper {
    std::int64_t due;
    Signal signal;
  };
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, Sleeper> sleepers_;
};

}  // namespace velna::core::testing
