/*
 * Runs `remove-from-channel`, which calls removeFromChannel and prints "removed" only once it
 * finishes.
 */
#include "tools/cli/cli_channel_members.h"

#include "tools/cli/cli_commands.h"

namespace velna::cli {

bool isChannelMemberCommand(const std::string& name) { return name == "remove-from-channel"; }

core::Task<int> runChannelMemberCommand(RunningClient& running, const CliCommand& command, std::FILE* out) {
  const std::shared_ptr<core::Spaces> spaces = running.spaces();
  // Arguments 0, 1 and 2 are the space, channel and user; .at throws when fewer are given.
  core::Task<void> removing =
      spaces->removeFromChannel(command.arguments.at(0), command.arguments.at(1), command.arguments.at(2));
  co_await removing;
  std::fputs("removed\n", out);
  std::fflush(out);
  co_return kExitOk;
}

}  // namespace velna::cli
