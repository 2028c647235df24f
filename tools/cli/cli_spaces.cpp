/*
 * Runs the space commands on the client's Spaces service. runSpaceCommand tests the name against
 * each command in turn and treats any name it did not match as `create-space`, so it relies on
 * isSpaceCommand having been checked first. Each command awaits one service call and prints one
 * line passed through printable. `space-photo` goes through the media client instead and refreshes
 * the spaces afterwards. spaceColumn is separate: it reads an already loaded state to name the
 * space of a channel for `chats`.
 */
#include "tools/cli/cli_spaces.h"

#include <exception>
#include <filesystem>

#include "core/spaces/space_channels.h"
#include "core/spaces/space_links.h"
#include "core/spaces/space_records.h"
#include "tools/cli/cli_commands.h"
#include "tools/cli/cli_output.h"
#include "tools/cli/row_text.h"

namespace velna::cli {

namespace {

using core::Task;

// Lines go out through cli::printLine, named in full: a unity build also sees
// file-local helpers of that name.
inline constexpr std::string_view kNoInviteCode = "That is not an invite link or code.";

// The list is read from the messenger's state after refreshSpaces has been awaited.
Task<int> listSpaces(core::Spaces& spaces, core::MessengerClient& messenger, std::FILE* out) {
  co_await spaces.refreshSpaces();
  for (const core::Space& space : messenger.getState()->spaces) {
    cli::printLine(out, printable(space.id) + "\t" + printable(space.name) + "\t" + std::string(core::spaceRoleName(space.role)));
  }
  co_return kExitOk;
}

Task<int> createChannel(core::Spaces& spaces, const CliCommand& command, std::FILE* out) {
  // A new channel is public, not an announcement channel, has no topic and is not set for
  // everyone.
  core::NewChannel channel{.name = command.arguments.at(1), .topic = "", .isPrivate = false, .announcement = false,
                           .everyone = false};
  Task<std::string> making = spaces.createChannel(command.arguments.at(0), std::move(channel));
  const std::string chatId = co_await making;
  cli::printLine(out, printable(chatId));
  co_return kExitOk;
}

Task<int> joinSpace(core::Spaces& spaces, const CliCommand& command, std::FILE* out) {
  // inviteCodeOf returns an empty code when the argument is neither a link nor a bare code, which
  // is reported as a usage error.
  std::string code = core::inviteCodeOf(command.arguments.at(0));
  if (code.empty()) throw UsageError(std::string(kNoInviteCode));
  Task<core::Space> joining = spaces.joinSpace(std::move(code));
  const core::Space space = co_await joining;
  cli::printLine(out, printable(space.id));
  co_return kExitOk;
}

// `space-photo SPACE PATH`: the photo prepared as for sending (location
// removed), its thumbnail set as the space's picture; `space-photo SPACE -`
// removes the picture.
Task<int> setSpacePhoto(RunningClient& running, const CliCommand& command, std::FILE* out) {
  // The shape of `space-photo` requires exactly two plain arguments, so both at() calls succeed.
  const std::string& space = command.arguments.at(0);
  const std::string& path = command.arguments.at(1);
  core::MediaClient& media = running.media();
  if (path == "-") {
    Task<void> removing = media.removeSpacePhoto(space);
    co_await removing;
  } else {
    // Only the file name is passed as the name. The MIME type is left empty.
    core::PrepareOptions options{.name = std::filesystem::path(path).filename().string(),
                                 .mime = "",
                                 .asFile = false,
                                 .smaller = false,
                                 .voice = false};
    Task<core::PreparedView> preparing = media.prepareFile(path, std::move(options));
    const core::PreparedView prepared = co_await preparing;
    // The prepared upload is discarded whether or not setting the photo failed. A std::exception
    // from setSpacePhoto is held until the discard is done and then rethrown. Other exception
    // types skip the discard.
    std::exception_ptr failure;
    try {
      Task<void> setting = media.setSpacePhoto(space, prepared.id);
      co_await setting;
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    Task<void> discarding = media.discard(prepared.id);
    co_await discarding;
    if (failure) std::rethrow_exception(failure);
  }
  // Runs after both branches, so `spaces` is refreshed after either a removal or a change.
  const std::shared_ptr<core::Spaces> spaces = running.spaces();
  Task<void> refreshing = spaces->refreshSpaces();
  co_await refreshing;
  cli::printLine(out, path == "-" ? "removed" : "set");
  co_return kExitOk;
}

}  // namespace

// runSpaceCommand expects only names accepted here.
bool isSpaceCommand(const std::string& name) {
  return name == "spaces" || name == "create-space" || name == "create-channel" || name == "invite" || name == "join" ||
         name == "space-photo";
}

Task<int> runSpaceCommand(RunningClient& running, const CliCommand& command, std::FILE* out) {
  const std::shared_ptr<core::Spaces> spaces = running.spaces();
  if (command.name == "spaces") {
    Task<int> listing = listSpaces(*spaces, running.messenger(), out);
    co_return co_await listing;
  }
  if (command.name == "create-channel") {
    Task<int> making = createChannel(*spaces, command, out);
    co_return co_await making;
  }
  if (command.name == "join") {
    Task<int> joining = joinSpace(*spaces, command, out);
    co_return co_await joining;
  }
  if (command.name == "space-photo") {
    Task<int> setting = setSpacePhoto(running, command, out);
    co_return co_await setting;
  }
  if (command.name == "invite") {
    Task<std::string> inviting = spaces->inviteLink(command.arguments.at(0));
    const std::string link = co_await inviting;
    cli::printLine(out, printable(link));
    co_return kExitOk;
  }
  // Reached only for `create-space`. The second argument is passed as an empty string.
  Task<core::Space> making = spaces->createSpace(command.arguments.at(0), "");
  const core::Space space = co_await making;
  cli::printLine(out, printable(space.id));
  co_return kExitOk;
}

// Returns empty when the chat is unknown or readChannel does not read it as a channel. The name
// comes from the matching entry in state.spaces, found by the id channelSpace picks among the
// known ids. Without a match, it falls back to the channel's own spaceName.
std::string spaceColumn(const core::ClientState& state, const std::string& chatId) {
  const auto chat = state.chats.find(chatId);
  const std::optional<core::Channel> channel = chat != state.chats.end() ? core::readChannel(chat->second) : std::nullopt;
  if (!channel) return {};
  const std::string spaceId = core::channelSpace(*channel, core::spaceIds(state.spaces));
  for (const core::Space& space : state.spaces) {
    if (space.id == spaceId) return space.name;
  }
  return channel->spaceName;
}

}  // namespace velna::cli
