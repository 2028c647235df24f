// Small settings of the profile, in place of a browser's local storage and
// session storage: texts under the same key names (preference_keys.h).
// Reads and writes are immediate and in memory; persistent preferences are
// written behind to their own database in the data folder, in order. Read
// and write failures count as absent: they never raise.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime/blocking_call.h"
#include "core/runtime/task.h"

namespace velna::core {

class Preferences {
 public:
  static constexpr std::string_view kDatabaseName = "preferences";

  // Loads what was kept; a file that cannot be opened or read leaves the
  // preferences empty and in memory only.
  static Task<Preferences> open(std::filesystem::path folder, Executor executor);
  // Session storage: nothing is kept beyond the process.
  static Preferences inMemory();

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string key, std::string value);
  void remove(std::string key);
  // Completes once the writes made before it have reached the database (or
  // failed).
  Task<void> flush();

  struct State;  // defined in preferences.cpp

 private:
  explicit Preferences(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
