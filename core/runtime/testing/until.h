// Waits on the loop for something a test set going; fails the test after a
// long while instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "core/runtime/task.h"
#include "core/runtime/timers.h"

namespace velna::core::testing {

template <class Condition>
Task<void> until(Condition condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "condition never held";
      co_return;
    }
    co_await sleepFor(Milliseconds(1));
  }
}

}  // namespace velna::core::testing
