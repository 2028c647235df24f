#include "host/io/media_http_client.h"

#include <memory>

namespace velna::host {

namespace {

constexpr long kConnectSeconds = 15;
constexpr long kRequestSeconds = 120;
constexpr std::size_t kMaxIdleHandles = 8;
// Larger reads than libcurl's 16 KiB default: fewer calls per chunk.
constexpr long kReceiveBuffer = 512 * 1024;

struct Transfer {
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  bool stopped = false;
  long refusedStatus = 0;  // a status other than 2xx, whose body is not wanted
};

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
  for (CURL* handle : idle_) curl_easy_cleanup(handle);
}

CURL* MediaHttpClient::takeHandle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      // Keeps the handle's open connections; forgets the last request.
      curl_easy_reset(handle);
      return handle;
    }
  }
  return curl_easy_init();
}

void MediaHttpClient::giveBack(CURL* handle) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(handle);
    return;
  }
  curl_easy_cleanup(handle);
}

StorageAnswer MediaHttpClient::getRange(const std::string& url, std::uint64_t first, std::uint64_t last,
                                        const BodySink& sink) {
  StorageAnswer answer;
  CURL* handle = takeHandle();
  if (handle == nullptr) return answer;

  Transfer transfer{handle, &sink};
  const std::string range = std::to_string(first) + "-" + std::to_string(last);
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Accept-Encoding: identity"));

  // The limits are settings of this client only; where libcurl refuses one,
  // its default stands, as a client built with default settings would.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kRequestSeconds);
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
  const CURLcode result = ready ? curl_easy_perform(handle) : CURLE_FAILED_INIT;
  if (transfer.stopped) {
    answer.outcome = StorageAnswer::Outcome::Stopped;
  } else if (transfer.refusedStatus != 0) {
    answer.outcome = StorageAnswer::Outcome::Answered;
    answer.status = transfer.refusedStatus;
  } else if (result == CURLE_OK) {
    answer.outcome = StorageAnswer::Outcome::Answered;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  // Drops the pointers into this call's locals before the handle is reused.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  giveBack(handle);
  return answer;
}

MediaHttpClient& mediaHttpClient() {
  static MediaHttpClient client;
  return client;
}

}  // namespace velna::host
