// Waiting on the event loop's clock.
#pragma once

#include <chrono>

#include "core/runtime/cancellation.h"
#include "core/runtime/task.h"

namespace velna::core {

using Milliseconds = std::chrono::milliseconds;

// Resumes after `delay` on the current event loop; raises Cancelled as soon
// as `token` is cancelled.
Task<void> sleepFor(Milliseconds delay, CancellationToken token = {});

}  // namespace velna::core
