// Puts TLS in front of a local server for a test: a node process with the
// given certificate that forwards every connection to the server's port.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace velna::core::testing {

class TlsProxy {
 public:
  // Raises std::runtime_error when the proxy does not start.
  TlsProxy(const std::string& certFile, const std::string& keyFile, const std::string& targetPort);
  ~TlsProxy();
  TlsProxy(const TlsProxy&) = delete;
  TlsProxy& operator=(const TlsProxy&) = delete;

  const std::string& port() const { return port_; }

 private:
  FILE* output_ = nullptr;
  pid_t pid_ = -1;
  std::string port_;
};

}  // namespace velna::core::testing
