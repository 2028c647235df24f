// Saving a received file: the bytes arrive in order into a hidden file
// beside the target ("." + name + "." + id + ".velna-part"), and only a
// complete, flushed file is renamed to the name the user chose. A save that
// stops half way never leaves a file under that name. GTK-free: the dialog
// that picks the target lives in save_dialog.h.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/app/host_states.h"

namespace velna::host {

inline constexpr std::string_view kCannotSaveThere = "Velna cannot save to that place.";
inline constexpr std::string_view kCouldNotSave = "Velna could not save the file.";
inline constexpr std::string_view kSaveStopped = "That save has stopped.";
inline constexpr std::string_view kSaveIncomplete =
    "The file did not download completely, so it was not saved. Try again.";
inline constexpr std::string_view kDefaultSaveName = "Velna file";

// A failed save command; the text is the answer.
struct SaveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The suggested name made safe to offer: percent-escapes decoded, only the
// last path part, no control or reserved characters, no leading full stops.
std::string cleanSaveName(std::string_view suggested);

// The hidden file a save writes into before it is moved to `target`.
std::filesystem::path partFilePath(const std::filesystem::path& target, std::string_view id);

// Starts a save to `target` (nothing: the chosen place is not a local path)
// and answers its id.
std::string beginSave(Saves& saves, const std::optional<std::filesystem::path>& target);

// Appends a piece; `offset` must be the number of bytes written so far.
void writeSave(Saves& saves, std::string_view id, std::uint64_t offset, std::string_view bytes);

// Ends the save: with exactly `size` bytes written, flushes the file and
// moves it into place; otherwise, or on any failure, removes it.
void finishSave(Saves& saves, std::string_view id, double size);

// Drops the save and its hidden file; never fails.
void abortSave(Saves& saves, std::string_view id);

}  // namespace velna::host
