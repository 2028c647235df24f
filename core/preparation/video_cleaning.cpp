#include "core/preparation/video_cleaning.h"

#include <string>

#include "core/preparation/picked_kind.h"
#include "core/preparation/preparation_failed.h"
#include "core/preparation/video_location.h"
#include "core/preparation/video_rewrap.h"
#include "core/preparation/work_files.h"

namespace velna::core {
namespace {

// The extension that names the container of the copy: the picked name's,
// else one that goes with the type.
std::string containerExtension(std::string_view name, std::string_view mime) {
  const std::string extension = lowerExtension(name);
  if (!extension.empty() && extension.size() <= 8) return extension;
  if (mime.starts_with("video/webm")) return "webm";
  if (mime.starts_with("video/quicktime")) return "mov";
  if (mime.starts_with("video/x-matroska")) return "mkv";
  return "mp4";
}

}  // namespace

std::optional<std::filesystem::path> cleanVideo(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                                std::string_view name, std::string_view mime) {
  const std::filesystem::path cleaned = newWorkFile(workDir, containerExtension(name, mime));
  const VideoLocation location = removeVideoLocation(input, cleaned);
  if (location == VideoLocation::Written) return cleaned;
  if (location == VideoLocation::Unchanged) return std::nullopt;
  // Whatever metadata the container holds goes: its streams are copied into
  // a new file without it.
  switch (rewrapWithoutMetadata(input, cleaned)) {
    case Rewrap::Written: return cleaned;
    case Rewrap::NotMedia:
      if (location == VideoLocation::NotHandled) return std::nullopt;
      break;
    case Rewrap::Failed: break;
  }
  throw PreparationFailed(preparation_texts::kVideoLocation);
}

}  // namespace velna::core
