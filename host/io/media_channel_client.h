// The web process's side of the media channel: asks the host for plain
// bytes of a stream over the channel's Unix socket. Blocking, one request
// at a time per client.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/io/media_channel_protocol.h"

namespace velna::host {

struct MediaChannelAnswer {
  MediaChannelHead head;
  std::string body;
};

class MediaChannelClient {
 public:
  MediaChannelClient(std::string path, std::string token);
  MediaChannelClient(const MediaChannelClient&) = delete;
  MediaChannelClient& operator=(const MediaChannelClient&) = delete;

  // Plain bytes first…last of stream `id` as the host answered them. Nothing
  // when the host cannot be reached, hangs up, answers more than was asked
  // for, or interrupt() cut the read.
  std::optional<MediaChannelAnswer> read(std::string_view id, std::uint64_t first, std::uint64_t last);

  // From another thread: ends a read in progress; reads fail until resume().
  void interrupt();
  void resume();

 private:
  std::optional<MediaChannelAnswer> exchange(int fd, const std::string& request, std::uint64_t most);

  const std::string path_;
  const std::string token_;
  std::mutex mutex_;  // guards the two below
  int fd_ = -1;
  bool interrupted_ = false;
};

}  // namespace velna::host
