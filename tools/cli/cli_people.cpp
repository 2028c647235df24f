/*
 * Resolves each email to exactly one person, collecting ids and a comma-joined list of names. One
 * person gets a direct chat. Several get a group titled by --title or by those names. Prints the
 * new chat's id.
 */
#include "tools/cli/cli_people.h"

#include <stdexcept>
#include <vector>

#include "core/json/json_fields.h"
#include "tools/cli/cli_commands.h"
#include "tools/cli/cli_output.h"
#include "tools/cli/row_text.h"

namespace velna::cli {

bool isPeopleCommand(const std::string& name) { return name == "new-chat"; }

core::Task<int> runPeopleCommand(RunningClient& running, const CliCommand& command, std::FILE* out) {
  core::MessengerClient& messenger = running.messenger();
  std::vector<std::string> ids;
  std::string names;
  for (const std::string& email : command.arguments) {
    // A copy is needed because findPeople takes its argument by move, and `email` is still needed
    // for the error text.
    std::string address = email;
    const std::vector<core::Json> found = co_await messenger.findPeople(std::move(address));
    // Zero matches and several matches both fail here.
    if (found.size() != 1) throw std::runtime_error("No one else uses the address " + printable(email) + ".");
    ids.push_back(core::textField(found.front(), "id"));
    const std::string name = core::textField(found.front(), "display_name");
    // Falls back to the email when the display name is empty. For example, "Ann" then "b@x" with
    // no name gives "Ann, b@x".
    names += (names.empty() ? "" : ", ") + (name.empty() ? email : name);
  }
  std::string chatId;
  // With a single address --title is ignored.
  if (ids.size() == 1) {
    chatId = co_await messenger.createDirect(ids.front());
  } else {
    const auto title = command.options.find("--title");
    std::string groupTitle = title == command.options.end() ? names : title->second;
    chatId = co_await messenger.createGroup(std::move(groupTitle), std::move(ids));
  }
  printLine(out, printable(chatId));
  co_return kExitOk;
}

}  // namespace velna::cli
