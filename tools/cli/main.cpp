// velna-cli: a headless client for one signed-in user, for scripts and tests.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cli/cli_commands.h"
#include "tools/cli/cli_options.h"

int main(int argc, char** argv) {
  using namespace velna::cli;
  // Drops the program name, as parseCommand expects.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // With HOME unset, the default folder is ./.local/share/velna-cli.
  const char* home = std::getenv("HOME");
  try {
    const CliCommand command = parseCommand(arguments, home ? home : ".");
    return runCommand(command, stdout, stderr);
  } catch (const UsageError& error) {
    // Prints the reason, then the whole usage text. Only UsageError is caught here.
    std::fprintf(stderr, "%s\n%.*s", error.what(), static_cast<int>(kUsage.size()), kUsage.data());
    return kExitUsage;
  }
}
