// velna-cli's space commands: listing the user's spaces, making a space or a
// channel, an invite link, and joining by link or code.
#pragma once

#include <cstdio>
#include <string>

#include "core/chats/client_state.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/running_client.h"

namespace velna::cli {

bool isSpaceCommand(const std::string& name);

// `spaces`: one line per space, "id<TAB>name<TAB>role". `create-space NAME`
// and `join LINK` (a link or a bare code) print the space's id;
// `create-channel SPACE NAME` the channel's chat id; `invite SPACE` the
// space's invite link.
core::Task<int> runSpaceCommand(RunningClient& running, const CliCommand& command, std::FILE* out);

// The column `chats` adds to a channel's line: the name of the space the
// channel belongs to in the user's eyes; empty for other chats.
std::string spaceColumn(const core::ClientState& state, const std::string& chatId);

}  // namespace velna::cli
