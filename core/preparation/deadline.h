// The time a preparation step may take, checked between pieces of work (a
// library call in progress is not interrupted; the next check stops it).
#pragma once

#include <chrono>
#include <stdexcept>

namespace velna::core {

class PreparationTimedOut : public std::runtime_error {
 public:
  PreparationTimedOut() : std::runtime_error("preparation took too long") {}
};

class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget) : end_(std::chrono::steady_clock::now() + budget) {}

  bool passed() const { return std::chrono::steady_clock::now() >= end_; }
  void check() const {
    if (passed()) throw PreparationTimedOut();
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace velna::core
