// Files sent as files keep their bytes, less any location in them.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velna::core {

// Pictures lose their location as photos do, but are never re-encoded: one
// whose metadata cannot be cleaned is refused with the photo's location
// text. TIFF files (and the camera formats built on TIFF) lose their GPS
// directory. Videos are cleaned as videos are. Anything else goes as it is
// (nothing is returned then, as when nothing changed).
std::optional<std::filesystem::path> cleanFileLocation(const std::filesystem::path& input,
                                                       const std::filesystem::path& workDir, std::string_view name,
                                                       std::string_view mime);

}  // namespace velna::core
