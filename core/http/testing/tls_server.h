// An HTTPS server for tests: `openssl s_server` with a certificate for
// localhost and 127.0.0.1 from an authority made for this run only.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/api/testing/test_authority.h"

namespace velna::core::testing {

class TlsServer {
 public:
  TlsServer();  // throws std::runtime_error when openssl is missing or fails
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string origin() const;  // https://localhost:port
  std::string caFile() const;  // the authority to trust

 private:
  testing::TestAuthority authority_;
  int port_ = 0;
  pid_t server_ = -1;
};

}  // namespace velna::core::testing
