/*
 * Makes one Unix-socket connection per read: it sends the request line, reads the head a byte at a
 * time, then reads exactly the body length the head gives. The socket in use is published in fd_
 * under the mutex, so interrupt() on another thread can shut it down and wake a blocked call. The
 * interrupted flag, set by interrupt() and cleared by resume(), makes read() fail both before
 * connecting and after the exchange.
 */
#include "host/io/media_channel_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velna::host {

namespace {

// Returns false on a hang-up, a timeout or any error other than a signal interruption.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Loops until exactly `length` bytes have arrived. A zero-byte recv means the peer closed, so a
// short answer fails instead of returning partial data.
bool receiveAll(int fd, char* into, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::recv(fd, into, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// The head line, read a byte at a time so no body byte is taken with it.
std::optional<MediaChannelHead> receiveHead(int fd) {
  std::string line;
  // Accepts up to 63 characters and then the newline, 64 bytes in all. A 64th character without a
  // newline ends the read with nothing.
  for (char c = 0; line.size() < kMaxMediaChannelHead;) {
    if (!receiveAll(fd, &c, 1)) return std::nullopt;
    if (c == '\n') return parseMediaChannelHead(line);
    line.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

MediaChannelClient::MediaChannelClient(std::string path, std::string token)
    : path_(std::move(path)), token_(std::move(token)) {}

std::optional<MediaChannelAnswer> MediaChannelClient::read(std::string_view id, std::uint64_t first,
                                                           std::uint64_t last) {
  sockaddr_un address{};
  // Refuses an empty path, a path that leaves sun_path no room for its terminating zero, and a
  // reversed range, all before a socket is opened.
  if (path_.empty() || path_.size() >= sizeof address.sun_path || first > last) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  {
    // Checked under the same lock that publishes fd_. An interrupt() that came before this point
    // is seen here; one that comes later finds fd_ and shuts it down.
    std::lock_guard lock(mutex_);
    if (interrupted_) {
      ::close(fd);
      return std::nullopt;
    }
    fd_ = fd;
  }
  std::optional<MediaChannelAnswer> answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // The body may be at most last - first + 1 bytes long, e.g. 2101 for bytes 1000…3100.
    answer = exchange(fd, formatMediaChannelRequest({token_, std::string(id), first, last}), last - first + 1);
  }
  // fd_ is cleared and the socket closed under one lock, so interrupt() never shuts down a
  // descriptor number after it has been closed.
  std::lock_guard lock(mutex_);
  fd_ = -1;
  ::close(fd);
  // An interrupt that arrived during the exchange discards even a complete answer.
  if (interrupted_) return std::nullopt;
  return answer;
}

std::optional<MediaChannelAnswer> MediaChannelClient::exchange(int fd, const std::string& request, std::uint64_t most) {
  if (!sendAll(fd, request)) return std::nullopt;
  const auto head = receiveHead(fd);
  // A head announcing more than was asked for is refused before the body buffer is allocated.
  if (!head || head->length > most) return std::nullopt;
  MediaChannelAnswer answer{*head, std::string(head->length, '\0')};
  if (!receiveAll(fd, answer.body.data(), answer.body.size())) return std::nullopt;
  return answer;
}

void MediaChannelClient::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  // Wakes a blocked send or recv; the reading thread closes the socket.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void MediaChannelClient::resume() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

}  // namespace velna::host
