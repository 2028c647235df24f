#include "host/io/media_channel.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/app/child_environment.h"
#include "host/app/host_context.h"
#include "host/io/media_channel_protocol.h"
#include "host/io/media_serving.h"
#include "host/io/random_id.h"

namespace velna::host {

namespace {

// More connections than a few players' sources need at once are refused.
constexpr int kMaxOpenConnections = 16;
// A peer that stops sending or reading is dropped after this long.
constexpr timeval kPeerTimeout{10, 0};

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("the media channel's path is too long");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// The request line without its newline; nothing for a peer that sends more
// than a request's worth without one, hangs up or times out.
std::optional<std::string> receiveLine(int fd) {
  std::string line(kMaxMediaChannelRequest, '\0');
  std::size_t have = 0;
  while (have < line.size()) {
    const ssize_t got = ::recv(fd, line.data() + have, line.size() - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    const auto end = line.find('\n', have);
    have += static_cast<std::size_t>(got);
    if (end != std::string::npos && end < have) return line.substr(0, end);
  }
  return std::nullopt;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool sameToken(std::string_view given, std::string_view expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

void serveConnection(int fd, const std::string& token, MediaStreams& streams, MediaHttpClient& client) {
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kPeerTimeout, sizeof kPeerTimeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kPeerTimeout, sizeof kPeerTimeout);
  const auto line = receiveLine(fd);
  const auto request = line ? parseMediaChannelRequest(*line) : std::nullopt;
  // A request without the token is not answered at all.
  if (!request || !sameToken(request->token, token)) return;
  const std::string range = "bytes=" + std::to_string(request->first) + "-" + std::to_string(request->last);
  const MediaAnswer answer = answerMediaRequest(streams, client, "/" + request->id, range);
  sendAll(fd, formatMediaChannelHead({answer.status, answer.fileSize, answer.body.size()}));
  sendAll(fd, answer.body);
}

// Puts `value` first in the list held by the environment variable `name`,
// keeping what others put there.
void prependToList(const char* name, std::string value, char separator) {
  if (const char* others = std::getenv(name); others != nullptr && *others != '\0') {
    value += separator;
    value += others;
  }
  setForWebProcess(name, value);
}

}  // namespace

std::optional<MediaChannelAddress> newMediaChannelAddress(const std::filesystem::path& folder) {
  const auto name = randomHexId();
  const auto token = randomHexId();
  if (!name || !token) return std::nullopt;
  return MediaChannelAddress{(folder / ("velna-media-" + *name)).string(), *token};
}

void exportMediaChannel(const MediaChannelAddress& address, const std::filesystem::path& pluginFolder) {
  prependToList("GST_PLUGIN_PATH", pluginFolder.string(), ':');
  // The web engine gives GStreamer only the schemes it is told are safe.
  prependToList("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", std::string(kMediaScheme), ',');
  setForWebProcess(kMediaChannelPathVariable, address.path);
  setForWebProcess(kMediaChannelTokenVariable, address.token);
}

MediaChannel::MediaChannel(const MediaChannelAddress& address, MediaStreams& streams, MediaHttpClient& client,
                           Runner runBlocking)
    : address_(address),
      streams_(streams),
      client_(client),
      runBlocking_(std::move(runBlocking)),
      open_(std::make_shared<std::atomic<int>>(0)) {
  const sockaddr_un socketPath = socketAddress(address_.path);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("the media channel could not open a socket");
  // Only this user may connect, whatever the folder allows.
  const mode_t previous = ::umask(0077);
  const bool bound = ::bind(listener_, reinterpret_cast<const sockaddr*>(&socketPath), sizeof socketPath) == 0;
  ::umask(previous);
  if (!bound || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("the media channel could not listen");
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

MediaChannel::~MediaChannel() {
  // Wakes the blocked accept; the loop then ends.
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  ::unlink(address_.path.c_str());
}

void MediaChannel::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (open_->fetch_add(1) >= kMaxOpenConnections) {
      open_->fetch_sub(1);
      ::close(fd);
      continue;
    }
    runBlocking_([fd, open = open_, token = address_.token, &streams = streams_, &client = client_] {
      serveConnection(fd, token, streams, client);
      ::close(fd);
      open->fetch_sub(1);
    });
  }
}

}  // namespace velna::host
