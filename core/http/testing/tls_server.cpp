/*
 * Runs `openssl s_server` as a child process on a free loopback port, with a leaf certificate
 * issued by the test authority, and waits until it accepts connections. The constructor forks and
 * execs the server, and the destructor terminates and reaps the child. origin uses the name
 * localhost, which the certificate covers along with 127.0.0.1.
 */
#include "core/http/testing/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "core/api/testing/test_server.h"

namespace velna::core::testing {

namespace {

// Opens a fresh socket for every try and closes it again; a successful connect means the server is
// listening.
bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

TlsServer::TlsServer() {
  authority_.issue("leaf", "DNS:localhost,IP:127.0.0.1");
  port_ = testing::freeLoopbackPort();
  const std::string accept = "127.0.0.1:" + std::to_string(port_);
  const std::string cert = authority_.certFile("leaf");
  const std::string leafKey = authority_.keyFile("leaf");
  server_ = fork();
  if (server_ == 0) {
    // The child's output goes to /dev/null to keep test logs quiet. If the exec fails, the child
    // exits with 127, which the parent's wait loop notices.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
           "-key", leafKey.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits for the server to listen (it exits at once if it cannot).
  while (!accepts(port_)) {
    int status = 0;
    // WNOHANG polls without blocking. A child that has already exited, for instance after a failed
    // exec or a refused port, ends the wait with an error instead of a loop that never finishes.
    if (waitpid(server_, &status, WNOHANG) == server_) throw std::runtime_error("openssl s_server did not start");
    std::this_thread::yield();
  }
}

TlsServer::~TlsServer() {
  // The blocking waitpid after SIGTERM reaps the child, so no zombie is left behind.
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
}

std::string TlsServer::origin() const { return "https://localhost:" + std::to_string(port_); }

std::string TlsServer::caFile() const { return authority_.caFile(); }

}  // namespace velna::core::testing
