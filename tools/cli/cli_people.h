// velna-cli's `new-chat EMAIL...`: a direct chat with the one person who
// signed up with the address, or a group of everyone named (titled by
// --title, else by their names); prints the chat's id.
#pragma once

#include <cstdio>
#include <string>

#include "tools/cli/cli_options.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

bool isPeopleCommand(const std::string& name);
core::Task<int> runPeopleCommand(RunningClient& running, const CliCommand& command, std::FILE* out);

}  // namespace velna::cli
