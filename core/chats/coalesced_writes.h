// Store writes of values that change in bursts. A key marked any number of
// times within one turn of the core loop is written once, after that turn,
// with its value at that moment, and not at all when the value equals what
// was last written for it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/store/value.h"

namespace velna::core {

class CoalescedWrites {
 public:
  // The key's current value; nothing when it has none any more.
  using Source = std::function<std::optional<Value>(const std::string& key)>;
  using Sink = std::function<void(std::string key, Value value)>;

  CoalescedWrites(Source source, Sink sink);
  CoalescedWrites(const CoalescedWrites&) = delete;
  CoalescedWrites& operator=(const CoalescedWrites&) = delete;

  void mark(const std::string& key);
  // Writes what is marked now (the owner stopping).
  void flush();

 private:
  struct State;
  // Shared with the pending turn's closure, which does nothing once this is gone.
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
