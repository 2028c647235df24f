// The core's private folder for files being prepared for sending:
// "preparing" in the data folder, readable by this user only and emptied
// at every start, so nothing a run before left half done survives.
#pragma once

#include <filesystem>

namespace velna::host {

// Makes the folder (and the data folder when missing) and answers its path.
// Whatever was at that name, a link included, is removed, never followed.
// Throws std::system_error.
std::filesystem::path prepareWorkFolder(const std::filesystem::path& dataFolder);

}  // namespace velna::host
