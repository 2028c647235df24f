/*
 * A loopback HTTP server whose answers come from a test's handler. The constructor binds port 0,
 * reads back the port the system chose, and starts an accepting thread. Each connection gets its
 * own thread, which reads one request, records it under the mutex, asks the handler, waits the
 * answer's delay and writes the bytes. It then half-closes, or for a held answer waits for the
 * client to leave and counts that. The destructor sets stopping, shuts the listener to wake
 * accept, and joins every thread.
 */
#include "core/api/testing/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/web/text.h"

namespace velna::core::testing {

namespace {

// Reads one request (head and a Content-Length body); nothing when the
// client goes away first.
std::optional<ReceivedRequest> readRequest(int fd) {
  std::string data;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  // Reads until the blank line that ends the head; any bytes past it already belong to the body.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  ReceivedRequest request;
  const std::string_view head = std::string_view(data).substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  std::size_t length = 0;
  // Walks the header lines after the request line. Lines without a colon are skipped, names are
  // lowered and values trimmed. The last Content-Length seen sets the body length; with none, the
  // body is whatever arrived with the head.
  while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(asciiLower(line.substr(0, colon)), std::string(trimBlanksAndTabs(line.substr(colon + 1))));
    if (request.headers.back().first == "content-length") length = std::stoul(request.headers.back().second);
  }
  request.body = data.substr(headEnd + 4);
  // Only a short body is read further; bytes beyond Content-Length that came with the head stay in
  // the body.
  while (request.body.size() < length) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A failed send gives up without
    // reporting.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == asciiLower(name)) return value;
  }
  return std::nullopt;
}

ServerAnswer httpAnswer(int status, std::string_view body, const Headers& headers) {
  // Content-Length from the body's size and "Connection: close" always follow the caller's
  // headers, so passing either again repeats the field.
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Whatever\r\n";
  for (const auto& [name, value] : headers) bytes += name + ": " + value + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  bytes += body;
  return ServerAnswer{std::move(bytes)};
}

struct TestServer::State {
  Handler handler;
  int listener = -1;
  int port = 0;
  std::atomic<bool> stopping = false;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<ReceivedRequest> requests;  // guarded by mutex
  std::size_t abandoned = 0;              // guarded by mutex
  std::vector<std::thread> connections;   // the accepting thread's
  std::thread accepting;

  void serve(int fd) {
    if (auto request = readRequest(fd)) {
      {
        std::lock_guard lock(mutex);
        requests.push_back(*request);
      }
      const ServerAnswer answer = handler(*request);
      std::this_thread::sleep_for(answer.delay);
      if (answer.hold) {
        sendAll(fd, answer.bytes);
        awaitClose(fd);
      } else {
        sendAll(fd, answer.bytes);
        // Half-closing the write side marks the end of the answer, while the descriptor stays open
        // until serve closes it.
        shutdown(fd, SHUT_WR);
      }
    }
    close(fd);
  }

  // Waits until the client closes its end (or the server stops).
  void awaitClose(int fd) {
    pollfd watched{fd, POLLIN, 0};
    // Polls every 50 ms so the loop sees stopping. A readable socket whose recv returns zero or
    // fails means the client left; any bytes the client sends are read one at a time and dropped.
    while (!stopping) {
      if (poll(&watched, 1, 50) > 0) {
        char byte = 0;
        if (recv(fd, &byte, 1, 0) <= 0) break;
      }
    }
    std::lock_guard lock(mutex);
    // Counted also when the loop ends because the server stops, and the notify wakes
    // waitForAbandoned.
    ++abandoned;
    changed.notify_all();
  }

  void acceptAll() {
    while (true) {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) return;  // the listener was shut down
      // Only this thread adds to connections. The destructor joins this thread before reading the
      // vector, so the two never touch it at once.
      connections.emplace_back([this, fd] { serve(fd); });
    }
  }
};

TestServer::TestServer(Handler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  state_->listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(state_->listener, 64) != 0 ||
      getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(state_->listener);
    throw std::runtime_error("the test server could not listen");
  }
  state_->port = ntohs(address.sin_port);
  state_->accepting = std::thread([state = state_.get()] { state->acceptAll(); });
}

TestServer::~TestServer() {
  state_->stopping = true;
  shutdown(state_->listener, SHUT_RDWR);  // wakes the accepting thread
  state_->accepting.join();
  // Threads holding answers end once their client leaves or, after stopping is set, within one
  // poll interval.
  for (auto& connection : state_->connections) connection.join();
  close(state_->listener);
}

std::string TestServer::origin() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

void TestServer::waitForAbandoned(std::size_t count) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->abandoned >= count; });
}

// Binds port 0 to learn a port the system offers, then closes the socket so the number refers to
// nothing listening.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace velna::core::testing
