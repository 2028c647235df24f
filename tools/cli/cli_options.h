// The command line of velna-cli: one command, its arguments and the options
// shared by all commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velna::cli {

inline constexpr std::string_view kUsage =
    "usage: velna-cli [--data DIR] COMMAND\n"
    "  sign-in --server URL --email E --password P\n"
    "  chats\n"
    "  open CHAT [--limit N]\n"
    "  send CHAT TEXT | send CHAT - | send CHAT --from-file F\n"
    "  follow [CHAT]\n"
    "  outbox\n"
    "  edit CHAT SEQ TEXT | react CHAT SEQ KEY | unreact CHAT SEQ KEY\n"
    "  delete CHAT SEQ | hide CHAT SEQ\n"
    "  thread CHAT SEQ [--limit N] | reply CHAT SEQ TEXT | new-chat EMAIL... [--title TITLE]\n"
    "  send-file CHAT PATH [--caption TEXT] | send-voice CHAT PATH | download CHAT SEQ [--out] PATH | uploads\n"
    "  workflows SPACE | run-workflows | remove-from-channel SPACE CHANNEL USER\n"
    "  create-workflow SPACE CHANNEL NAME TEXT [--recurring daily|weekdays|weekly --at HH:MM [--tz ZONE] [--weekday N]]\n"
    "  spaces | create-space NAME | create-channel SPACE NAME | invite SPACE | join LINK\n"
    "  space-photo SPACE PATH | space-photo SPACE -\n";

inline constexpr std::size_t kDefaultLimit = 20;

// A command line that does not parse; the text says why.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CliCommand {
  std::string name;  // one of the commands in kUsage
  std::filesystem::path data;
  std::string server;
  std::string email;
  std::string password;
  std::string chat;  // empty for `follow` of every chat
  std::string text;  // `send` and `edit`: the text; `react`, `unreact`: the key; `send-file`, `download`: the path
  std::string caption;  // `send-file`
  // The message `edit`, `react`, `unreact`, `delete` and `hide` act on, by
  // the seq `open` prints.
  std::int64_t seq = 0;
  // For `send`: a file of messages, one a line, or "-" for standard input;
  // empty when `text` is the message.
  std::string linesFrom;
  std::size_t limit = kDefaultLimit;
  // Every plain argument and option as given, for commands with more of them.
  std::vector<std::string> arguments;
  std::map<std::string, std::string> options;
};

// `arguments` without the program name. Raises UsageError. Without --data
// the folder is `home`/.local/share/velna-cli.
CliCommand parseCommand(std::span<const std::string> arguments, const std::filesystem::path& home);

}  // namespace velna::cli
