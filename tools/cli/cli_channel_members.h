// velna-cli's command for a channel's members: `remove-from-channel SPACE
// CHANNEL USER` takes someone out of a channel (the channel's group key is
// replaced first) and prints "removed".
#pragma once

#include <cstdio>
#include <string>

#include "tools/cli/cli_options.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

bool isChannelMemberCommand(const std::string& name);

core::Task<int> runChannelMemberCommand(RunningClient& running, const CliCommand& command, std::FILE* out);

}  // namespace velna::cli
