// The program's icon, drawn at start rather than shipped as files: the
// default icon of its windows (and so of the About box) and a PNG that the
// tray's indicator finds by name.
#pragma once

#include <filesystem>
#include <optional>

namespace velna::host {

// Sets the default window icon and writes the icon as a PNG file into the
// user's runtime folder for the tray. Answers the file, or nothing when it
// could not be written.
std::optional<std::filesystem::path> installAppIcon();

}  // namespace velna::host
