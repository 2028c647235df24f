// The private channel between the host and its GStreamer source element in
// the web process, which plays "velna-media" addresses for <video>. One
// request per connection on a Unix socket:
//
//   request  "<token> <id> <first> <last>\n"   plain bytes first…last of stream id
//   answer   "<status> <size> <length>\n" then <length> body bytes
//
// The status and body are those the scheme would answer for the same range;
// size is the stream's plain size (0 when the stream is unknown).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

// Set by the host for the web process it starts: the socket's path and the
// token every request must carry.
inline constexpr const char* kMediaChannelPathVariable = "VELNA_MEDIA_CHANNEL";
inline constexpr const char* kMediaChannelTokenVariable = "VELNA_MEDIA_TOKEN";

// Longest request line, newline included; a longer one is refused unread.
inline constexpr std::size_t kMaxMediaChannelRequest = 160;
// Longest answer head, newline included.
inline constexpr std::size_t kMaxMediaChannelHead = 64;

struct MediaChannelRequest {
  std::string token;
  std::string id;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

struct MediaChannelHead {
  int status = 0;
  std::uint64_t size = 0;
  std::uint64_t length = 0;
};

std::string formatMediaChannelRequest(const MediaChannelRequest& request);
// The line without its newline. Nothing unless it has exactly four fields
// separated by single spaces, the numbers plain decimal with first <= last.
std::optional<MediaChannelRequest> parseMediaChannelRequest(std::string_view line);

std::string formatMediaChannelHead(const MediaChannelHead& head);
// The head without its newline; nothing unless three plain decimal numbers.
std::optional<MediaChannelHead> parseMediaChannelHead(std::string_view line);

}  // namespace velna::host
