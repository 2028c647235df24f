// The restart after an installed update: the process starts the program's
// file again in its own place (exec) with the arguments it was started with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velna::host {

// Gives up the single-instance name first, so the new start claims it
// instead of handing its arguments to a process that is going away and
// ending. Returns only when the program could not be started (reported on
// standard error).
void startProgramAgain(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace velna::host
