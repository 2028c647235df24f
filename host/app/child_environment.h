// Variables the host sets for its web process alone (the media channel's
// socket and token, GStreamer's plugin path), and the values the user's
// session gave them. Programs the host starts for the user (browser, mail
// program) get the session's values back, never the web process's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velna::host {

// Sets `name` in the environment the web process inherits, remembering the
// session's value the first time. Call before any thread starts.
void setForWebProcess(const std::string& name, const std::string& value);

struct SessionVariable {
  std::string name;
  std::optional<std::string> value;  // nothing: the session did not set it
};

// Every variable set through setForWebProcess, once each, in the order first
// set, with the session's value.
std::vector<SessionVariable> sessionValues();

}  // namespace velna::host
