/*
 * Runs every relay HTTP transfer on one libcurl multi handle, which Engine owns and drives from
 * its own thread. start and abort only queue work under the mutex and wake the multi handle. run
 * drains those queues, starts or releases transfers, lets libcurl perform, and passes each
 * finished handle to completed. While a transfer runs, libcurl calls onHeader, onBody and
 * onProgress with its Transfer: header lines build the head, headEnded either arms a redirect or
 * hands the head to the sink, and body chunks go to the sink, pausing while it is busy. completed
 * then follows the redirect, reports a failure, or ends the transfer; active_ and every libcurl
 * call stay on the client thread.
 */
#include "core/http/relay_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/web/reason_phrase.h"
#include "core/web/text.h"
#include "core/http/relay_failure.h"
#include "core/http/relay_texts.h"

namespace velna::core {

namespace {

// At most this many addresses are visited per request (so 10 redirects).
constexpr int kMaxVisited = 10;
// A head larger than this is no answer the relay passes on.
constexpr std::size_t kMaxHeadBytes = 1u << 20;
// How soon a paused transfer asks its sink again.
constexpr int kBusyRetryMs = 5;
// Larger reads than libcurl's 16 KiB default: fewer wake-ups and fewer, larger
// channel messages to the page for big bodies.
constexpr long kReadBufferBytes = 128L * 1024;

// Returns the first non-empty variable in the order given, or an empty text when none is set, so
// lower-case names win over upper-case ones.
std::string environment(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// Read once, when the client is built, like every other client setting.
struct Proxies {
  std::string http = environment({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  std::string https = environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  std::string none = environment({"no_proxy", "NO_PROXY"});
};

// Compares names exactly and returns the first match, so a repeated header answers with its
// earliest value.
std::optional<std::string> headerValue(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The origin part of a normalised address, for the cross-origin check.
std::string originOf(const std::string& url) {
  const auto start = url.find("://");
  const auto end = url.find('/', start == std::string::npos ? 0 : start + 3);
  return url.substr(0, end);
}

std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> resolved;
  char* text = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      location.find('\0') == std::string::npos &&
      curl_url_set(handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    resolved = text;
    curl_free(text);
  }
  curl_url_cleanup(handle);
  return resolved;
}

// 300 and 304 are not followed; they reach the sink as answers.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request's state. It is held by shared_ptr in active_ and reached by raw pointer from
// libcurl's callbacks, all on the client thread.
struct Transfer {
  TransferId id = 0;
  RelayRequest request;
  std::shared_ptr<TransferSink> sink;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Counts addresses requested so far, the first included.
  int visited = 1;

  // The response being read.
  HeaderPairs headers;
  // Bytes of the current head so far, line endings included.
  std::size_t headBytes = 0;
  // The final head has arrived; later header lines are trailers.
  bool headComplete = false;
  // The sink got a head, so a clean finish is a real answer.
  bool headDelivered = false;
  std::optional<std::string> redirectTo;
  bool tooManyRedirects = false;
  // The sink answered Gone; the transfer must end without telling it more.
  bool gone = false;
  // The last chunk was refused as busy; run retries it.
  bool paused = false;

  // Leaves visited and headDelivered alone, because these span the whole transfer across
  // redirects.
  void resetResponse() {
    headers.clear();
    headBytes = 0;
    headComplete = false;
    redirectTo.reset();
  }

  // A response head is complete: follow it, or hand it to the sink.
  bool headEnded() {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // For example, a 100 answer is dropped and its header lines are forgotten.
    if (status < 200) {  // interim answer; the real one follows
      resetResponse();
      return true;
    }
    headComplete = true;
    const auto location = headerValue(headers, "location");
    if (isRedirect(status) && location) {
      // visited is 11 once ten redirects have been followed, so an eleventh redirect stops here.
      // Returning false makes onHeader abort the transfer, and completed reports it as too many
      // redirects.
      if (visited > kMaxVisited) {
        tooManyRedirects = true;
        return false;
      }
      const auto next = resolve(request.url, *location);
      // An unresolvable or disallowed target falls through, and the redirect itself is delivered
      // as the answer, body included.
      if (next && addressAllowed(*next)) {
        redirectTo = next;
        return true;
      }
    }
    headDelivered = true;
    sink->head(FetchHead{static_cast<std::uint16_t>(status), std::string(reasonPhrase(status)),
                         std::move(headers), request.url});
    return true;
  }

  // Returning false aborts the transfer through onHeader.
  bool headerLine(std::string_view line) {
    headBytes += line.size();
    if (headBytes > kMaxHeadBytes) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // A status line before the final head starts a new head, for example after an interim answer,
    // and the byte count restarts at that line.
    if (line.starts_with("HTTP/") && !headComplete) {
      resetResponse();
      headBytes = line.size();
    } else if (headComplete) {
      // Trailers are not part of the head.
    } else if (line.empty()) {
      return headEnded();
    } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().second += " " + wellFormedUtf8(trimBlanksAndTabs(line));
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(asciiLower(line.substr(0, colon)),
                           wellFormedUtf8(trimBlanksAndTabs(line.substr(colon + 1))));
    }
    return true;
  }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A count different from the bytes given makes libcurl abort the transfer with an error.
  return transfer.headerLine(std::string_view(data, length)) ? length : 0;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // A redirect's body is dropped, and zero-length calls never reach the sink.
  if (transfer.redirectTo || length == 0) return length;  // a redirect's own body is not wanted
  switch (transfer.sink->chunk(std::string_view(data, length))) {
    case TransferSink::Delivery::Taken:
      transfer.paused = false;
      return length;
    case TransferSink::Delivery::Busy:
      transfer.paused = true;
      // libcurl keeps these bytes and offers them again when the transfer is unpaused in run.
      return CURL_WRITEFUNC_PAUSE;
    case TransferSink::Delivery::Gone:
      break;
  }
  // Returning 0 aborts the transfer; completed sees gone and releases it silently.
  transfer.gone = true;
  return 0;
}

// libcurl calls this repeatedly with cumulative counts; zero uploads are not reported, and
// returning 0 lets the transfer go on.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (uploaded > 0) transfer.sink->sent(static_cast<std::uint64_t>(uploaded));
  return 0;
}

void initialiseCurlOnce() {
  static std::once_flag once;
  // curl_global_init must run before any other libcurl use and is not thread-safe, hence the once
  // flag.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

class RelayClient::Engine {
 public:
  // A failed multi handle or thread start raises RelayRefusal; the multi handle is cleaned up if
  // the thread cannot start.
  explicit Engine(RelaySettings settings) : settings_(std::move(settings)), multi_(curl_multi_init()) {
    if (multi_ == nullptr) throw RelayRefusal(kClientUnavailable);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      curl_multi_cleanup(multi_);
      throw RelayRefusal(kClientUnavailable);
    }
  }

  // The stop flag is set under the lock and the wakeup ends the poll. run then releases the
  // remaining transfers, and the join comes before the multi handle is destroyed.
  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  // Ids rise from 1 under the lock, so each is unique within this client. The transfer is built
  // here and handed to the client thread through incoming_.
  TransferId submit(RelayRequest request, std::shared_ptr<TransferSink> sink) {
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->sink = std::move(sink);
    {
      std::lock_guard lock(mutex_);
      transfer->id = ++lastId_;
      incoming_.push_back(transfer);
    }
    curl_multi_wakeup(multi_);
    return transfer->id;
  }

  // Only queued; an id that is unknown or finished by then matches nothing in run.
  void cancel(TransferId id) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // The queues are swapped out under the lock and worked on after releasing it, so start and abort
  // never wait on libcurl. New transfers begin before cancels are applied, so a transfer cancelled
  // in the same batch is still found.
  void run() {
    while (true) {
      std::vector<std::shared_ptr<Transfer>> starting;
      std::vector<TransferId> cancelling;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        std::swap(starting, incoming_);
        std::swap(cancelling, cancels_);
      }
      for (auto& transfer : starting) begin(transfer);
      for (const TransferId id : cancelling) {
        const auto found = std::find_if(active_.begin(), active_.end(),
                                        [id](const auto& entry) { return entry.second->id == id; });
        // A cancel releases the transfer without a last report to the sink.
        if (found != active_.end()) finish(found->second);
      }

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      // A handle no longer in active_ is skipped.
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto found = active_.find(message->easy_handle);
        if (found != active_.end()) completed(found->second, message->data.result);
      }
      bool anyPaused = false;
      // Iterates a copy of active_.
      for (const auto& transfer : activeTransfers()) {
        if (!transfer->paused) continue;
        // Delivers the held bytes again from inside the call; may pause anew.
        curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
        anyPaused = anyPaused || transfer->paused;
      }
      // A paused transfer shortens the wait to retry its sink soon; otherwise the poll waits up to
      // a second unless woken.
      curl_multi_poll(multi_, nullptr, 0, anyPaused ? kBusyRetryMs : 1000, nullptr);
    }
    // On stop, every remaining transfer is released without a word to its sink.
    for (auto& transfer : activeTransfers()) finish(transfer);
  }

  std::vector<std::shared_ptr<Transfer>> activeTransfers() const {
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (const auto& [easy, transfer] : active_) transfers.push_back(transfer);
    return transfers;
  }

  // Any failure here ends the transfer at once with an out-of-memory failure text.
  void begin(const std::shared_ptr<Transfer>& transfer) {
    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr || !configure(*transfer) ||
        curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
      fail(transfer, TransferFailure{CURLE_OUT_OF_MEMORY, 0, false, {}});
      return;
    }
    active_.emplace(transfer->easy, transfer);
  }

  // Also runs again after curl_easy_reset on a redirect, so the old header list is freed first.
  // libcurl keeps pointers into the transfer (address, body, header list, error buffer), so these
  // must outlive the handle.
  bool configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const RelayRequest& request = transfer.request;
    curl_slist_free_all(transfer.headerList);
    transfer.headerList = nullptr;
    for (const auto& [name, value] : request.headers) {
      // "name;" is how libcurl sends a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
    }
    // Without these libcurl would add a form content type and wait for
    // "100 Continue" before large bodies.
    if (!headerValue(request.headers, "content-type")) {
      transfer.headerList = curl_slist_append(transfer.headerList, "Content-Type:");
    }
    transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
    // A null list means an append failed.
    if (transfer.headerList == nullptr) return false;

    const bool secure = request.url.starts_with("https:");
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    // Only http and https are ever fetched, redirects included.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which a multi-threaded process needs.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 60L);
    // An empty proxy turns libcurl's own reading of the environment off: the
    // relay's reading (upper-case names included) is the one that counts.
    curl_easy_setopt(easy, CURLOPT_PROXY, (secure ? proxies_.https : proxies_.http).c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies_.none.c_str());
    if (settings_.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile->c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);

    const std::string& method = request.method;
    // POSTFIELDS with an explicit size makes libcurl send the body as given, even an empty one
    // with length 0. Any method other than POST is named through CUSTOMREQUEST.
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      // NOBODY makes libcurl send HEAD and not wait for a body.
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return true;
  }

  // Sends the request again to the address the redirect named: 303 (and
  // 301/302 after a POST) turn into a GET without body, and credentials
  // never follow to another origin.
  void follow(const std::shared_ptr<Transfer>& transfer) {
    // For example, POST plus 302 gives a GET without body or content type, while 307 and 308 keep
    // the method and body.
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    RelayRequest& request = transfer->request;
    const bool toGet = (status == 303 && request.method != "HEAD") ||
                       ((status == 301 || status == 302) && request.method == "POST");
    // Copied because resetResponse clears redirectTo.
    const std::string next = *transfer->redirectTo;
    auto dropHeader = [&request](std::string_view name) {
      std::erase_if(request.headers, [name](const auto& header) { return header.first == name; });
    };
    if (toGet) {
      request.method = "GET";
      request.body.reset();
      dropHeader("content-type");
    }
    if (originOf(next) != originOf(request.url)) {
      dropHeader("authorization");
      dropHeader("proxy-authorization");
    }
    request.url = next;
    ++transfer->visited;
    transfer->resetResponse();
    // The same easy handle is reused, so its entry in active_ stays valid.
    curl_multi_remove_handle(multi_, transfer->easy);
    curl_easy_reset(transfer->easy);
    if (!configure(*transfer) || curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
      fail(transfer, TransferFailure{CURLE_OUT_OF_MEMORY, 0, false, {}});
    }
  }

  // The order matters. A gone sink hears nothing. A clean redirect is followed. Then a libcurl
  // error, too many redirects, or a clean end with no head delivered is a failure; the last case
  // is reported as a strange server reply. Only what remains ends well.
  void completed(std::shared_ptr<Transfer> transfer, CURLcode result) {
    if (transfer->gone) {
      finish(transfer);
    } else if (result == CURLE_OK && transfer->redirectTo) {
      follow(transfer);
    } else if (result != CURLE_OK || transfer->tooManyRedirects || !transfer->headDelivered) {
      long osError = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_OS_ERRNO, &osError);
      fail(transfer, TransferFailure{result == CURLE_OK ? CURLE_WEIRD_SERVER_REPLY : result, osError,
                                     transfer->tooManyRedirects, transfer->errorBuffer});
    } else {
      // The sink is taken first so that end is its last report, made after the handle is released.
      const auto sink = transfer->sink;
      finish(transfer);
      sink->end(std::nullopt);
    }
  }

  void fail(std::shared_ptr<Transfer> transfer, const TransferFailure& failure) {
    const auto sink = transfer->sink;
    // The address is taken before release so the failure text names the last address tried, after
    // any redirects.
    const std::string url = transfer->request.url;
    finish(transfer);
    sink->end(failureText(failure, url));
  }

  // Releases the transfer; its sink is told nothing.
  void finish(std::shared_ptr<Transfer> transfer) {
    if (transfer->easy != nullptr) {
      curl_multi_remove_handle(multi_, transfer->easy);
      active_.erase(transfer->easy);
      curl_easy_cleanup(transfer->easy);
      transfer->easy = nullptr;
    }
    curl_slist_free_all(transfer->headerList);
    transfer->headerList = nullptr;
  }

  const RelaySettings settings_;
  const Proxies proxies_;
  CURLM* multi_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> incoming_;  // guarded by mutex_
  std::vector<TransferId> cancels_;                  // guarded by mutex_
  TransferId lastId_ = 0;                            // guarded by mutex_
  bool stopping_ = false;                            // guarded by mutex_
  // Keyed by easy handle so that finished handles from libcurl map back to their transfers.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the client thread's
};

RelayClient::RelayClient(RelaySettings settings) {
  // Global libcurl set-up must precede the engine's multi handle.
  initialiseCurlOnce();
  engine_ = std::make_unique<Engine>(std::move(settings));
}

RelayClient::~RelayClient() = default;

TransferId RelayClient::start(RelayRequest request, std::shared_ptr<TransferSink> sink) {
  return engine_->submit(std::move(request), std::move(sink));
}

void RelayClient::abort(TransferId id) { engine_->cancel(id); }

}  // namespace velna::core
