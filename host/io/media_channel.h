// The host's side of the media channel (media_channel_protocol.h): answers
// the web process's source element with the same range serving as the
// "velna-media" scheme, so GStreamer can play those addresses.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/app/host_states.h"
#include "host/io/media_http_client.h"

namespace velna::host {

struct MediaChannelAddress {
  std::string path;   // the Unix socket
  std::string token;  // 32 random hexadecimal characters
};

// A socket path with a random name in `folder`, and a random token. Nothing
// when the random source fails.
std::optional<MediaChannelAddress> newMediaChannelAddress(const std::filesystem::path& folder);

// Hands the channel and the source element's folder to the web process
// through the environment it inherits (programs the host starts for the
// user do not get them: child_environment.h). Call before any thread starts.
void exportMediaChannel(const MediaChannelAddress& address, const std::filesystem::path& pluginFolder);

class MediaChannel {
 public:
  using Runner = std::function<void(std::function<void()>)>;

  // Listens at `address.path`; each connection is served through
  // `runBlocking`. `streams` and `client` must outlive every task handed to
  // it. Throws std::runtime_error when the socket cannot listen.
  MediaChannel(const MediaChannelAddress& address, MediaStreams& streams, MediaHttpClient& client,
               Runner runBlocking);
  // Stops listening and removes the socket.
  ~MediaChannel();
  MediaChannel(const MediaChannel&) = delete;
  MediaChannel& operator=(const MediaChannel&) = delete;

 private:
  void acceptLoop();

  const MediaChannelAddress address_;
  MediaStreams& streams_;
  MediaHttpClient& client_;
  const Runner runBlocking_;
  int listener_ = -1;
  std::shared_ptr<std::atomic<int>> open_;  // connections being served
  std::thread acceptor_;
};

}  // namespace velna::host
