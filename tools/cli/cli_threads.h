// velna-cli's thread commands: `thread CHAT SEQ` prints the replies to the
// message with that seq, as `open` prints messages (the last --limit);
// `reply CHAT SEQ TEXT` sends a reply and prints "sent", "queued" or
// "refused" as `send` does.
#pragma once

#include <cstdio>
#include <string>

#include "tools/cli/cli_options.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

bool isThreadCommand(const std::string& name);
core::Task<int> runThreadCommand(RunningClient& running, const CliCommand& command, std::FILE* out);

}  // namespace velna::cli
