// What an awaited task throws, as its text, for tests of failures.
#pragma once

#include <exception>
#include <string>

#include "core/runtime/task.h"

namespace velna::core::testing {

// The text of what `task` throws; "" when it completes.
template <class T>
Task<std::string> failureOf(Task<T> task) {
  try {
    co_await task;
  } catch (const std::exception& error) {
    co_return error.what();
  }
  co_return std::string();
}

}  // namespace velna::core::testing
