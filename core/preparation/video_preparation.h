// Videos: sent as picked without their location, with width, height,
// duration and a poster frame's thumbnail and placeholder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <vips/vips8>

#include "core/preparation/deadline.h"
#include "core/preparation/prepare_attachment.h"

namespace velna::core {

struct VideoFacts {
  int width = 0;   // as displayed (rotation applied)
  int height = 0;
  std::optional<double> duration;       // seconds, rounded to 0.1
  std::optional<vips::VImage> poster;   // the frame at min(0.1 s, half the duration), upright
};

// Raises PreparationFailed("This video has no picture this device can
// show.") for a file without a picture stream; MediaUnreadable or
// PreparationTimedOut when it cannot tell the rest (a poster it cannot
// decode is left out).
VideoFacts readVideoFacts(const std::filesystem::path& video, const Deadline& deadline);

// Location removal, then the facts within 8 seconds; when they fail or take
// longer the video is sent without them.
PreparedAttachment prepareVideo(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                std::string_view name, std::string_view mime);

}  // namespace velna::core
