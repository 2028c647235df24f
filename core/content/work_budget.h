// A cap on the steps a text scan may take, proportional to its input, so
// that hostile text cannot make a scan super-linear. Running out throws;
// the scan's owner falls back to a cheaper answer.
#pragma once

#include <cstddef>
#include <exception>

namespace velna::core {

struct WorkBudgetExceeded : std::exception {
  const char* what() const noexcept override { return "work budget exceeded"; }
};

class WorkBudget {
 public:
  explicit WorkBudget(std::size_t steps) : left_(steps) {}

  // Steps allowed for scanning `length` characters: linear with headroom.
  static WorkBudget forLength(std::size_t length) { return WorkBudget(64 * length + 65536); }

  void spend(std::size_t steps) {
    if (steps > left_) throw WorkBudgetExceeded();
    left_ -= steps;
  }

 private:
  std::size_t left_;
};

}  // namespace velna::core
