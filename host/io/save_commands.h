// The bodies of save_begin, save_write, save_finish and save_abort, and the
// step from the dialog's choice to a started save that the media outlet
// shares.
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

// Shows the save dialog with `name` preset and calls `done` once with the
// user's choice, on the thread its maker chose (save_begin's: the I/O
// runtime, which then creates the file).
using SaveTargetPicker = std::function<void(std::string name, std::function<void(SaveChoice)> done)>;

// Starts a save where the user chose (see beginSave) and answers its id;
// nothing when they cancelled. Failures are SaveErrors.
std::optional<std::string> beginChosenSave(Saves& saves, const SaveChoice& choice);

void installSaveCommands(Dispatcher& dispatcher, Saves& saves, SaveTargetPicker pickTarget);

}  // namespace velna::host
