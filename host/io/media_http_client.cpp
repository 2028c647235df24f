/*
 * Performs ranged GETs with libcurl, each easy handle driven by a multi handle of its own so that
 * stop() can wake its poll from another thread. Handles come from an idle pool under the mutex,
 * are reset for each request and go back afterwards, so connections persist between reads of one
 * video. The write callback passes 2xx bodies to the caller's sink and cuts any other answer at
 * its first byte. getRange then turns the transfer's flags and the curl result into a
 * StorageAnswer. The mutex also guards the list of running multis and the stopped flag.
 */
#include "host/io/media_http_client.h"

#include <algorithm>
#include <memory>

namespace velna::host {

namespace {

constexpr long kConnectSeconds = 15;
constexpr long kRequestSeconds = 120;
// Handles returned while this many are idle are freed instead of kept.
constexpr std::size_t kMaxIdleHandles = 8;
// Larger reads than libcurl's 16 KiB default: fewer calls per chunk.
constexpr long kReceiveBuffer = 512 * 1024;

// Lives on getRange's stack and is reached by deliver through CURLOPT_WRITEDATA, so that pointer
// is cleared before the handle goes back to the pool.
struct Transfer {
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  bool stopped = false;
  long refusedStatus = 0;  // a status other than 2xx, whose body is not wanted
};

// A libcurl write callback receiving size * count bytes per call. Returning CURL_WRITEFUNC_ERROR
// instead of the byte count makes libcurl end the transfer with a write error. The flag set just
// before tells getRange why it ended.
std::size_t deliver(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    // Only the status matters; an error page is not read at all.
    transfer.refusedStatus = status;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!(*transfer.sink)(status, std::string_view(data, bytes))) {
    transfer.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

MediaHttpClient::MediaHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

MediaHttpClient::~MediaHttpClient() {
  for (const Connection& connection : idle_) {
    curl_multi_cleanup(connection.multi);
    curl_easy_cleanup(connection.easy);
  }
}

// Takes the most recently returned handle. Otherwise it makes a new pair, returning an empty
// Connection when libcurl cannot allocate either; getRange reports that as NoAnswer.
MediaHttpClient::Connection MediaHttpClient::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      Connection connection = idle_.back();
      idle_.pop_back();
      // Keeps the open connections (in the multi handle); forgets the last request.
      curl_easy_reset(connection.easy);
      return connection;
    }
  }
  Connection connection{curl_easy_init(), curl_multi_init()};
  if (connection.easy == nullptr || connection.multi == nullptr) {
    curl_multi_cleanup(connection.multi);
    curl_easy_cleanup(connection.easy);
    return {};
  }
  return connection;
}

void MediaHttpClient::giveBack(Connection connection) {
  {
    std::lock_guard lock(mutex_);
    // Once stop() has run, handles are no longer pooled, since every later transfer is refused
    // anyway.
    if (idle_.size() < kMaxIdleHandles && !stopped_) {
      idle_.push_back(connection);
      return;
    }
  }
  curl_multi_cleanup(connection.multi);
  curl_easy_cleanup(connection.easy);
}

CURLcode MediaHttpClient::perform(const Connection& connection) {
  {
    std::lock_guard lock(mutex_);
    // Registered in active_ under the lock that stop() takes, so a transfer either sees stopped_
    // here or is woken by stop().
    if (stopped_) return CURLE_ABORTED_BY_CALLBACK;
    active_.push_back(connection.multi);
  }
  CURLcode result = curl_multi_add_handle(connection.multi, connection.easy) == CURLM_OK ? CURLE_OK : CURLE_FAILED_INIT;
  for (bool running = result == CURLE_OK; running;) {
    int transfers = 0;
    if (curl_multi_perform(connection.multi, &transfers) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // When no transfer is left running, the CURLMSG_DONE message holds the easy handle's result.
    // For example, it is CURLE_WRITE_ERROR after deliver refused a piece.
    if (transfers == 0) {
      int left = 0;
      while (const CURLMsg* message = curl_multi_info_read(connection.multi, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
      break;
    }
    {
      std::lock_guard lock(mutex_);
      running = !stopped_;
    }
    if (!running) result = CURLE_ABORTED_BY_CALLBACK;
    // A stop after the check still wakes this: the wake-up waits to be read.
    if (running) curl_multi_poll(connection.multi, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(connection.multi, connection.easy);
  std::lock_guard lock(mutex_);
  // The multi was pushed at the start of this call, so find locates it.
  active_.erase(std::find(active_.begin(), active_.end(), connection.multi));
  return result;
}

// Wakes every multi blocked in curl_multi_poll. perform then sees stopped_ and ends with
// CURLE_ABORTED_BY_CALLBACK, which getRange reports as NoAnswer.
void MediaHttpClient::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (CURLM* multi : active_) curl_multi_wakeup(multi);
}

StorageAnswer MediaHttpClient::getRange(const std::string& url, std::uint64_t first, std::uint64_t last,
                                        const BodySink& sink) {
  StorageAnswer answer;
  const Connection connection = take();
  // If no handle could be made, the answer stays NoAnswer with status 0.
  if (connection.easy == nullptr) return answer;
  CURL* handle = connection.easy;

  Transfer transfer{handle, &sink};
  // CURLOPT_RANGE takes "first-last" without the "bytes=" prefix, e.g. "0-1039".
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  // Asks for the bytes as stored, so the range applies to the stream's own bytes rather than a
  // compressed form.
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));

  // The limits are settings of this client only; where libcurl refuses one,
  // its default stands, as a client built with default settings would.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kRequestSeconds);
  // Any refused option skips the transfer. The URL and each of up to 10 redirects are limited to
  // HTTP and HTTPS, and NOSIGNAL keeps libcurl from using signals in this multithreaded process.
  const bool ready =
      curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, deliver) == CURLE_OK &&
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  const CURLcode result = ready ? perform(connection) : CURLE_FAILED_INIT;
  // A refused piece and a non-2xx status both end the transfer with a write error, so these flags
  // are checked before the curl result. For example, a 416 answer with a body yields Answered with
  // status 416 even though curl failed.
  if (transfer.stopped) {
    answer.outcome = StorageAnswer::Outcome::Stopped;
  } else if (transfer.refusedStatus != 0) {
    answer.outcome = StorageAnswer::Outcome::Answered;
    answer.status = transfer.refusedStatus;
  } else if (result == CURLE_OK) {
    answer.outcome = StorageAnswer::Outcome::Answered;
    // Also reached for an answer with no body, where deliver never ran, so the status is read
    // here.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  // Drops the pointers into this call's locals before the handle is reused.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  giveBack(connection);
  return answer;
}

// A function-local static, so it is created on first use, which is also when curl_global_init is
// called.
MediaHttpClient& mediaHttpClient() {
  static MediaHttpClient client;
  return client;
}

}  // namespace velna::host
