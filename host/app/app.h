// The process from entry to event loop.
#pragma once

namespace velna::host {

// Starts the program and runs its event loop; returns the exit status.
int runApplication(int argc, char** argv);

}  // namespace velna::host
