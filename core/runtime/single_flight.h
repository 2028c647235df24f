// At most one run of an operation at a time: callers that arrive while it
// runs share its outcome instead of starting it again.
#pragma once

#include <functional>
#include <optional>

#include "core/runtime/deferred.h"
#include "core/runtime/task.h"

namespace velna::core {

template <class T>
class SingleFlight {
 public:
  bool running() const { return current_.has_value(); }

  Task<T> run(std::function<Task<T>()> operation) {
    if (current_) co_return co_await *current_;
    current_.emplace();
    Deferred<T> outcome = *current_;
    try {
      T value = co_await operation();
      current_.reset();
      outcome.resolve(value);
      co_return value;
    } catch (...) {
      current_.reset();
      outcome.reject(std::current_exception());
      throw;
    }
  }

 private:
  std::optional<Deferred<T>> current_;
};

}  // namespace velna::core
