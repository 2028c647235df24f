/*
 * Turns the command line into LaunchArgs and picks the build's server. The automation-only switch
 * and the server override are compiled only when VELNA_AUTOMATION is defined, so other builds drop
 * "--automation" like any unknown argument and always return an empty server.
 */
#include "host/app/launch_args.h"

#include <algorithm>
#include <cctype>

namespace velna::host {

bool isDeepLink(const std::string& argument) {
  constexpr std::string_view scheme = "velna:";
  if (argument.size() <= scheme.size()) return false;
  // URL schemes compare without regard to case.
  return std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char expected, char actual) {
    // The expected scheme is already lower case, so only the argument is folded. The cast to
    // unsigned char keeps std::tolower defined for bytes above 127.
    return expected == std::tolower(static_cast<unsigned char>(actual));
  });
}

LaunchArgs parseLaunchArgs(const std::vector<std::string>& argv) {
  LaunchArgs args;
  // argv[0] is the program itself and is never interpreted.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const auto& argument = argv[i];
    if (argument == "--hidden") {
      args.hidden = true;
    } else if (isDeepLink(argument)) {
      args.links.push_back(argument);
    }
#ifdef VELNA_AUTOMATION
    else if (argument == "--automation") {
      args.automation = true;
    }
#endif
  }
  return args;
}

// Outside automation builds the parameter goes unread, hence [[maybe_unused]], and the result is
// always empty.
std::string buildServerAddress([[maybe_unused]] const char* devServer) {
#ifdef VELNA_AUTOMATION
  if (devServer) return devServer;
#endif
  return {};
}

}  // namespace velna::host
