// Answers one request of the "velna-media" scheme: finds the stream or the
// served file, reads the Range header and answers the plain bytes. For a
// stream it fetches only the sealed chunks that cover the range and opens
// them, at most 8 MiB at a time; a file in memory is answered whole when no
// range is asked for. Nothing is cached and nothing is written to disk.
// Failures are statuses with an empty body, never messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app/host_states.h"
#include "host/io/media_http_client.h"

namespace velna::host {

inline constexpr std::uint64_t kMaxMediaAnswer = 8388608;

struct MediaAnswer {
  int status = 404;
  std::string contentType = "application/octet-stream";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t fileSize = 0;  // the plain size; 0 when there is no such stream or file
};

// `path` is the address path ("/" + id); `range` the Range header, if any.
MediaAnswer answerMediaRequest(MediaStreams& streams, MediaHttpClient& client, std::string_view path,
                               std::optional<std::string_view> range);

}  // namespace velna::host
