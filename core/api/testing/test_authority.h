// A certificate authority made for one test run with the openssl tool, and
// server certificates it issues; nothing outside the test trusts it.
#pragma once

#include <string>

namespace velna::core::testing {

class TestAuthority {
 public:
  // Makes a temporary folder with the authority's key and certificate;
  // raises std::runtime_error when the openssl tool fails.
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  std::string caFile() const;
  // Issues `name`.pem and `name`.key for the subjectAltName list
  // `altNames` (for example "DNS:localhost,IP:127.0.0.1").
  void issue(const std::string& name, const std::string& altNames) const;
  std::string certFile(const std::string& name) const;
  std::string keyFile(const std::string& name) const;

 private:
  std::string directory_;
};

}  // namespace velna::core::testing
