#include "core/realtime/testing/tls_proxy.h"

#include <signal.h>

#include <stdexcept>

namespace velna::core::testing {

namespace {

// The first line of the proxy's output after `prefix`, or empty at its end.
std::string lineAfter(FILE* output, const std::string& prefix) {
  char line[128];
  if (std::fgets(line, sizeof line, output) == nullptr) return {};
  std::string text(line);
  if (!text.starts_with(prefix)) return {};
  text.erase(0, prefix.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

TlsProxy::TlsProxy(const std::string& certFile, const std::string& keyFile, const std::string& targetPort) {
  // The shell names its own pid, then becomes node, so the pid is the proxy's.
  const std::string command = "echo pid $$; exec node '" + std::string(VELNA_SOURCE_DIR) +
                              "/core/realtime/testing/tls_proxy.mjs' '" + certFile + "' '" + keyFile + "' " +
                              targetPort;
  output_ = popen(command.c_str(), "r");
  if (output_ == nullptr) throw std::runtime_error("could not start the TLS proxy");
  const std::string pid = lineAfter(output_, "pid ");
  if (!pid.empty()) pid_ = static_cast<pid_t>(std::stol(pid));
  port_ = lineAfter(output_, "listening ");
  if (port_.empty()) {
    if (pid_ > 0) kill(pid_, SIGTERM);
    pclose(output_);
    throw std::runtime_error("the TLS proxy did not start");
  }
}

TlsProxy::~TlsProxy() {
  kill(pid_, SIGTERM);
  pclose(output_);
}

}  // namespace velna::core::testing
