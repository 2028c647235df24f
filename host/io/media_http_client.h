// The media streams' own HTTP client for ranged reads from object storage.
// It is not the relay's client: the relay's address rule and User-Agent do
// not apply, and its limits are its own (15 s to connect, 120 s per
// request). Connections are kept in a small pool of libcurl handles so the
// range requests of one video reuse them. Every transfer can be ended at
// once from another thread, so quitting never waits for a slow store.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velna::host {

struct StorageAnswer {
  enum class Outcome {
    Answered,  // `status`; a 2xx body went to the sink in full
    Stopped,   // the sink refused a piece of the body; the transfer was cut
    NoAnswer,  // the transport failed
  };
  Outcome outcome = Outcome::NoAnswer;
  long status = 0;
};

// Takes the body of a 2xx answer piece by piece as it arrives, with the
// answer's status; false stops the transfer.
using BodySink = std::function<bool(long status, std::string_view piece)>;

class MediaHttpClient {
 public:
  MediaHttpClient();
  ~MediaHttpClient();
  MediaHttpClient(const MediaHttpClient&) = delete;
  MediaHttpClient& operator=(const MediaHttpClient&) = delete;

  // GET `url` with "Range: bytes=first-last". Blocks the calling thread; safe
  // from several threads at once. The body of an answer other than 2xx is
  // not read.
  StorageAnswer getRange(const std::string& url, std::uint64_t first, std::uint64_t last, const BodySink& sink);

  // Ends every transfer under way at once, as transport failures, and
  // refuses later ones the same way. For quitting; safe from any thread.
  void stop();

 private:
  // An easy handle in a multi handle of its own: the multi keeps the
  // connections between requests and can be woken from another thread.
  struct Connection {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
  };
  Connection take();
  void giveBack(Connection connection);
  // Runs the prepared transfer; CURLE_ABORTED_BY_CALLBACK once stopped.
  CURLcode perform(const Connection& connection);

  std::mutex mutex_;
  std::vector<Connection> idle_;
  std::vector<CURLM*> active_;  // transfers under way, to wake on stop
  bool stopped_ = false;
};

// The process's one media client, created on first use.
MediaHttpClient& mediaHttpClient();

}  // namespace velna::host
