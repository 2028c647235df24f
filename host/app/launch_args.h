// What the host reads from its command line: "--hidden" and velna links.
#pragma once

#include <string>
#include <vector>

namespace velna::host {

struct LaunchArgs {
  bool hidden = false;
  std::vector<std::string> links;  // arguments that are velna links, in order
  bool automation = false;  // only in builds made for automated testing
};

LaunchArgs parseLaunchArgs(const std::vector<std::string>& argv);

// True when `argument` is an address of the link scheme "velna".
bool isDeepLink(const std::string& argument);

}  // namespace velna::host
