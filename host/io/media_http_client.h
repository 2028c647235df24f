// The media streams' own HTTP client for ranged reads from object storage.
// It is not the relay's client: the relay's address rule and User-Agent do
// not apply, and its limits are its own (15 s to connect, 120 s per
// request). Connections are kept in a small pool of libcurl handles so the
// range requests of one video reuse them.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace velna::host {

struct StorageAnswer {
  enum class Outcome {
    Answered,   // `status` and the whole body
    Overlong,   // the body went past the expected length; the transfer was cut
    NoAnswer,   // the transport failed
  };
  Outcome outcome = Outcome::NoAnswer;
  long status = 0;
  std::string body;
};

class MediaHttpClient {
 public:
  MediaHttpClient();
  ~MediaHttpClient();
  MediaHttpClient(const MediaHttpClient&) = delete;
  MediaHttpClient& operator=(const MediaHttpClient&) = delete;

  // GET `url` with "Range: bytes=first-last". Blocks the calling thread; safe
  // from several threads at once. A body longer than last - first + 1 bytes
  // is never held: the transfer stops and the answer is Overlong.
  StorageAnswer getRange(const std::string& url, std::uint64_t first, std::uint64_t last);

 private:
  CURL* takeHandle();
  void giveBack(CURL* handle);

  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

// The process's one media client, created on first use.
MediaHttpClient& mediaHttpClient();

}  // namespace velna::host
