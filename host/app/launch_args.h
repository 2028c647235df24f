// What the host takes from how it was started: "--hidden" and velna links
// from its command line; in automation builds also "--automation" and a local
// server from VELNA_DEV_SERVER, which release builds ignore.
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

// The build's server: `devServer` (VELNA_DEV_SERVER) in automation builds
// (`make run`, the tests); empty, the service's own, otherwise.
std::string buildServerAddress(const char* devServer);

// True when `argument` is an address of the link scheme "velna".
bool isDeepLink(const std::string& argument);

}  // namespace velna::host
