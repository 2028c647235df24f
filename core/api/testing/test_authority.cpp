/*
 * Builds a throwaway certificate authority by running the openssl tool. The constructor makes a
 * temporary folder holding a self-signed prime256v1 authority key and certificate valid for one
 * day. issue then signs further certificates with that authority into the same folder, as
 * `name`.pem and `name`.key.
 */
#include "core/api/testing/test_authority.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace velna::core::testing {

namespace {

const std::string kNewKey = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1";

void run(const std::string& command) {
  // The tool's output is discarded. Any status other than zero raises, with the command's text as
  // the message.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TestAuthority::TestAuthority() {
  char pattern[] = "/tmp/velna-tls-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
  directory_ = pattern;
  run("openssl req -x509" + kNewKey + " -keyout " + keyFile("ca") + " -out " + caFile() +
      " -subj /CN=VelnaTestAuthority");
}

TestAuthority::~TestAuthority() { std::filesystem::remove_all(directory_); }

std::string TestAuthority::caFile() const { return certFile("ca"); }

std::string TestAuthority::certFile(const std::string& name) const { return directory_ + "/" + name + ".pem"; }

std::string TestAuthority::keyFile(const std::string& name) const { return directory_ + "/" + name + ".key"; }

void TestAuthority::issue(const std::string& name, const std::string& altNames) const {
  // Each issued certificate gets a fresh key, the given subjectAltName list and basicConstraints
  // CA:FALSE, which marks it as not being an authority itself.
  run("openssl req -x509" + kNewKey + " -keyout " + keyFile(name) + " -out " + certFile(name) +
      " -subj /CN=VelnaTestServer -CA " + caFile() + " -CAkey " + keyFile("ca") + " -addext subjectAltName=" +
      altNames + " -addext basicConstraints=CA:FALSE");
}

}  // namespace velna::core::testing
