// A video's bytes without where it was taken, whatever its container.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velna::core {

// Nothing when the picked file can go as it is; else the cleaned copy in
// `workDir`: MP4 and MOV edited in place, other containers and movie boxes
// too large to edit rewrapped without metadata. Raises PreparationFailed
// ("This video could not be sent without where it was taken. Try another
// copy of it.") when neither works. `name` and `mime` choose the copy's
// container when it has to be rewrapped.
std::optional<std::filesystem::path> cleanVideo(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                                std::string_view name, std::string_view mime);

}  // namespace velna::core
