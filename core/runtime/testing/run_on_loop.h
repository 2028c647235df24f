// Runs a test's coroutine on a fresh event loop on the test's thread.
#pragma once

#include <exception>
#include <functional>

#include "core/runtime/event_loop.h"
#include "core/runtime/task.h"

namespace velna::core::testing {

// Runs `body` to its end; what escapes it is raised again here.
inline void runOnLoop(std::function<Task<void>()> body) {
  EventLoop loop;
  std::exception_ptr failure;
  loop.post([&] {
    spawn(
        withCaptures([&]() -> Task<void> {
          co_await body();
          loop.stop();
        }),
        [&](std::exception_ptr error) {
          failure = error;
          loop.stop();
        });
  });
  loop.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace velna::core::testing
