// Photos: the picked picture without its location, or its smaller copy,
// with the displayed size, thumbnail and placeholder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/preparation/prepare_attachment.h"

namespace velna::core {

enum class PhotoSize { AsPicked, Smaller };

// Within 15 seconds; on failure or time-out the picture goes with its
// location removed and no metadata (a HEIC as a file), else re-encoded,
// else PreparationFailed (the location text, or the HEIC decoder's text).
PreparedAttachment preparePhoto(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                std::string_view name, PhotoSize size);

}  // namespace velna::core
