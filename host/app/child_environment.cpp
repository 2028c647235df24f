/*
 * Keeps, under a mutex, the session's value of each variable before overwriting it for the web
 * process, so programs started later can get the original back. The state is one function-local
 * static list with one entry per name, in the order first set.
 */
#include "host/app/child_environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace velna::host {

namespace {

struct Replaced {
  std::mutex mutex;
  std::vector<SessionVariable> variables;
};

Replaced& replaced() {
  // Built on first use, so no static initialisation order matters.
  static Replaced instance;
  return instance;
}

}  // namespace

void setForWebProcess(const std::string& name, const std::string& value) {
  auto& state = replaced();
  std::lock_guard lock(state.mutex);
  const bool known = std::any_of(state.variables.begin(), state.variables.end(),
                                 [&name](const SessionVariable& variable) { return variable.name == name; });
  // Only the first call records the session value. Later calls would see the web process's value
  // already in the environment.
  if (!known) {
    const char* session = std::getenv(name.c_str());
    state.variables.push_back({name, session != nullptr ? std::optional<std::string>(session) : std::nullopt});
  }
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<SessionVariable> sessionValues() {
  auto& state = replaced();
  std::lock_guard lock(state.mutex);
  // Returns a copy, so callers iterate without holding the lock.
  return state.variables;
}

}  // namespace velna::host
