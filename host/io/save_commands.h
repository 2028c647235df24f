// The bodies of save_begin, save_write, save_finish and save_abort.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/app/host_states.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

// What the user did in the save dialog: cancelled, or chose a place that is
// a local path (or one that is not).
struct SaveChoice {
  bool cancelled = true;
  std::optional<std::filesystem::path> localPath;
};

// Shows the save dialog with `name` preset and calls `done` once, on the
// I/O runtime, with the user's choice.
using SaveTargetPicker = std::function<void(std::string name, std::function<void(SaveChoice)> done)>;

void installSaveCommands(Dispatcher& dispatcher, Saves& saves, SaveTargetPicker pickTarget);

}  // namespace velna::host
