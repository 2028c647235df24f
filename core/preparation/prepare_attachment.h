// Preparing a picked file, a photo's smaller copy or a voice recording for
// sending: what kind of attachment it is, the bytes to send without their
// location data, and the metadata receivers see before downloading (size,
// duration, thumbnail, placeholder, waveform, document summary).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/content/content.h"
#include "core/preparation/preparation_failed.h"

namespace velna::core {

struct PrepareOptions {
  std::string name;       // the picked file's name ("" when pasted)
  std::string mime;       // the type the picker gave ("" when unknown)
  bool asFile = false;    // the user chose "send as file"
  bool smaller = false;   // make the smaller copy of a photo
  bool voice = false;     // a recording made in the composer: a voice message
};

struct PreparedAttachment {
  MediaKind kind = MediaKind::File;
  // Only mime, name, width, height, duration, thumbnail, placeholder,
  // waveform, doc and version are filled.
  MediaDescriptor meta;
  // The bytes to send when they differ from the input; written inside workDir.
  std::optional<std::filesystem::path> output;
};

// Blocking: the core calls these on a worker thread. They raise
// PreparationFailed with the text the user sees; every other failure sends
// the file with its type and name only, except a picked file that cannot be
// read at all (std::runtime_error or std::filesystem::filesystem_error).
PreparedAttachment prepareAttachment(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                     const PrepareOptions& options);

// "Send a smaller copy" of an already prepared photo; raises
// PreparationFailed("A smaller copy of this photo could not be made.") when
// the result is no photo or not smaller than `input`.
PreparedAttachment smallerCopy(const std::filesystem::path& input, const std::filesystem::path& workDir,
                               const MediaDescriptor& meta);

// A voice recording: kind Voice, named "Voice message." + an extension from
// its type ("audio/webm" when empty), with its duration and waveform.
PreparedAttachment prepareVoice(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                std::string mime);

}  // namespace velna::core
