// Which of two release versions is newer, as the update checker decides it.
#pragma once

#include <string_view>

namespace velna::host {

// True when `candidate` is newer than `running`. Both are read as semantic
// versions (an optional leading "v"; major, minor and patch, then the
// pre-release, then build metadata); when either cannot be read, any
// difference between the two texts counts as newer.
bool isNewerVersion(std::string_view candidate, std::string_view running);

}  // namespace velna::host
