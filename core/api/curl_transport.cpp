/*
 * Carries TransportRequests over libcurl, using one background worker thread that drives a curl
 * multi handle. fetch checks the request on the caller's event loop, packs it into a shared
 * Transfer and suspends. The worker drains mutex-guarded queues of new and cancelled transfers,
 * sets up one easy handle per transfer and runs them all together, with header and body callbacks
 * filling the response as data arrives. finish releases the curl resources, records the outcome
 * and posts the waiter's resumption back to its own loop, where fetch turns the outcome into a
 * response or an exception.
 */
#include "core/api/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <coroutine>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/api/reason_phrase.h"
#include "core/api/text.h"
#include "core/runtime/event_loop.h"

namespace velna::core {

namespace {

// Texts of the TransportError that prepare throws for a request it rejects.
constexpr std::string_view kBadHeaderName = "A header name is not valid.";
constexpr std::string_view kBadHeaderValue = "A header value is not valid.";
constexpr std::string_view kBadMethod = "That method is not valid.";

// Headers a caller may not set: the transport owns the connection, the
// framing and the host, and no cookie ever leaves.
constexpr std::string_view kForbiddenHeaders[] = {"connection", "content-length", "cookie", "host",
                                                  "keep-alive", "transfer-encoding", "upgrade"};

// A transfer stays Pending until finish sets one of the other three. fetch maps Answered to the
// response, Cancelled to Cancelled, and anything else to TransportError.
enum class Outcome { Pending, Answered, Failed, Cancelled };

struct Transfer {
  // Set on the loop before the worker sees it.
  std::string method;
  std::string url;
  std::optional<std::string> body;
  // Lines in curl's form, "Name: value", or "Name;" for an empty value, since curl reads "Name:"
  // with nothing after it as removing a header.
  std::vector<std::string> headerLines;
  bool keepalive = false;
  // The loop on which the waiter is resumed.
  EventLoop* loop = nullptr;
  std::coroutine_handle<> waiter;

  // The worker's until it resumes the waiter.
  CURL* easy = nullptr;
  // Built in start and freed in finish.
  curl_slist* headerList = nullptr;
  TransportResponse response;
  // Set by the blank line that ends a head. Reset whenever a new status line begins an interim or
  // redirected response.
  bool headComplete = false;
  Outcome outcome = Outcome::Pending;
};

// Accepts a non-empty run of HTTP token characters; anything else, including a blank, fails.
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Rejects control bytes other than tab, and DEL. Bytes of 0x80 and above pass.
bool isHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// Checks the request on the loop, so a bad one fails before anything is sent.
std::shared_ptr<Transfer> prepare(TransportRequest request) {
  // A bad method or header throws here, before a Transfer exists or anything reaches the worker.
  if (!isToken(request.method)) throw TransportError(std::string(kBadMethod));
  auto transfer = std::make_shared<Transfer>();
  bool contentType = false;
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) throw TransportError(std::string(kBadHeaderName));
    const std::string lower = asciiLower(name);
    // Forbidden headers, compared in lower case, are dropped silently rather than failing the
    // request.
    if (std::find(std::begin(kForbiddenHeaders), std::end(kForbiddenHeaders), lower) != std::end(kForbiddenHeaders)) {
      continue;
    }
    if (!isHeaderValue(value)) throw TransportError(std::string(kBadHeaderValue));
    contentType = contentType || lower == "content-type";
    transfer->headerLines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // Without these curl would add a form content type and wait for
  // "100 Continue" before large bodies.
  if (!contentType) transfer->headerLines.emplace_back("Content-Type:");
  transfer->headerLines.emplace_back("Expect:");
  transfer->method = std::move(request.method);
  transfer->url = std::move(request.url);
  // GET and HEAD never carry a body, even when one is given.
  if (transfer->method != "GET" && transfer->method != "HEAD") transfer->body = std::move(request.body);
  transfer->keepalive = request.keepalive;
  return transfer;
}

// curl calls this once per header line, status lines included, for each response along interim
// answers and redirects. Names are stored lower-cased and values trimmed and made well-formed
// UTF-8, and lines with no colon are ignored. Returning the full length tells curl the line was
// consumed.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  auto& headers = transfer.response.headers;
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim one or a redirect) starts afresh.
    headers.clear();
    transfer.response.body.clear();
    transfer.headComplete = false;
  } else if (transfer.headComplete) {
    // Trailers are not part of the head.
  } else if (line.empty()) {
    transfer.headComplete = true;
  } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    // A line starting with a blank or tab continues the previous header, joined by one space.
    headers.back().second += " " + wellFormedUtf8(trimBlanksAndTabs(line));
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(asciiLower(line.substr(0, colon)), wellFormedUtf8(trimBlanksAndTabs(line.substr(colon + 1))));
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = static_cast<Transfer*>(user)->response.body;
  const std::size_t length = size * count;
  // The limit counts the whole body so far. The resulting write error reaches completed, which
  // still answers, with bodyError set, when the head was complete and not a redirect.
  if (body.size() + length > kMaxAnswerBytes) return 0;  // ends the transfer with a write error
  body.append(data, length);
  return length;
}

// curl's global setup runs once per process, however many transports are made.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

class CurlTransport::Worker {
 public:
  // The multi handle exists before the thread starts. If it cannot be made, the constructor throws
  // and no thread is started.
  Worker() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) throw TransportError(std::string(kNoAnswerText));
    thread_ = std::thread([this] { run(); });
  }

  // Stopping is flagged under the lock and the poll is woken so run can wind down. After the join,
  // transfers still queued were never started, and they are finished as Cancelled.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& transfer : incoming_) finish(transfer, Outcome::Cancelled);
    curl_multi_cleanup(multi_);
  }

  // The wakeup breaks curl_multi_poll at once, instead of the worker waiting out its one-second
  // timeout.
  void submit(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

  // Cancels are queued like submissions and handled on the worker thread, which alone touches curl
  // handles.
  void cancel(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  // Each pass starts new transfers, then applies cancels, then the stop rules, then drives curl,
  // then handles finished transfers, and finally polls for up to a second.
  void run() {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (true) {
      std::vector<std::shared_ptr<Transfer>> starting;
      std::vector<std::shared_ptr<Transfer>> cancelling;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        std::swap(starting, incoming_);
        std::swap(cancelling, cancels_);
        stopping = stopping_;
      }
      for (auto& transfer : starting) start(transfer);
      for (auto& transfer : cancelling) {
        // A transfer that has already finished ignores a late cancel.
        if (transfer->outcome == Outcome::Pending) finish(transfer, Outcome::Cancelled);
      }
      if (stopping) {
        // The deadline is fixed on the first pass that sees stopping. Keepalive transfers may run
        // until it passes, and all others are cancelled at once.
        if (!deadline) deadline = std::chrono::steady_clock::now() + kKeepaliveGrace;
        const bool late = std::chrono::steady_clock::now() >= *deadline;
        for (auto& transfer : activeTransfers()) {
          if (!transfer->keepalive || late) finish(transfer, Outcome::Cancelled);
        }
      }

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      // Drains every queued message, and only DONE messages end a transfer.
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        const CURLcode result = message->data.result;
        const auto found = active_.find(message->easy_handle);
        if (found != active_.end()) completed(found->second, result);
      }
      // run returns only once stopping is set and no transfer is active.
      if (stopping && active_.empty()) return;
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Returns a copy, because finish erases from active_ while the caller iterates.
  std::vector<std::shared_ptr<Transfer>> activeTransfers() const {
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (const auto& [easy, transfer] : active_) transfers.push_back(transfer);
    return transfers;
  }

  void start(const std::shared_ptr<Transfer>& transfer) {
    // If no easy handle can be made, the transfer fails at once.
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      finish(transfer, Outcome::Failed);
      return;
    }
    transfer->easy = easy;
    for (const auto& line : transfer->headerLines) {
      transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
    // Only http and https are allowed, for the first request and for redirects, and at most 10
    // redirects are followed.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals on this worker thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent.data());
    // Only connecting is limited, to 15 seconds. No overall timeout is set, so a slow answer runs
    // until it ends or is cancelled.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 60L);
    // An empty string offers every encoding curl supports and has curl decode the body.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    // Both callbacks get the raw Transfer pointer. active_ holds the shared pointer until finish
    // removes the handle.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    const std::string& method = transfer->method;
    if (method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "POST") {
      // Other methods, such as PUT, PATCH or DELETE, go as a custom request line.
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // POST, PUT and PATCH always send a body, an empty one when there is none.
    if (transfer->body || method == "POST" || method == "PUT" || method == "PATCH") {
      // CURLOPT_POSTFIELDS does not copy the data, so the body must outlive the transfer. It lives
      // in the Transfer, or in emptyBody_ when there is none.
      const std::string& body = transfer->body ? *transfer->body : emptyBody_;
      // The size is given explicitly so that bodies containing zero bytes go whole, instead of
      // being measured as a C string.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }

    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      finish(transfer, Outcome::Failed);
      return;
    }
    active_.emplace(easy, transfer);
  }

  // A failed result still counts as an answer when the head was complete and the status is not
  // 3xx. A body cut off after a 200 head answers with bodyError, while a failure before the head
  // ends, or during a redirect, fails.
  void completed(std::shared_ptr<Transfer> transfer, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    const bool redirecting = status >= 300 && status <= 399;
    if (result != CURLE_OK && !(transfer->headComplete && !redirecting)) {
      finish(transfer, Outcome::Failed);
      return;
    }
    char* url = nullptr;
    curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &url);
    auto& response = transfer->response;
    response.status = static_cast<int>(status);
    response.statusText = std::string(reasonPhrase(status));
    // The effective URL is the one after any redirects. Without it, the requested URL is used.
    response.url = url != nullptr ? url : transfer->url;
    if (result != CURLE_OK) response.bodyError = std::string(kNoAnswerText);
    finish(transfer, Outcome::Answered);
  }

  // Ends a transfer and resumes its caller on the caller's loop.
  void finish(std::shared_ptr<Transfer> transfer, Outcome outcome) {
    // Only a started transfer has an easy handle, so finish also serves transfers that never
    // started.
    if (transfer->easy != nullptr) {
      curl_multi_remove_handle(multi_, transfer->easy);
      active_.erase(transfer->easy);
      curl_easy_cleanup(transfer->easy);
      transfer->easy = nullptr;
    }
    curl_slist_free_all(transfer->headerList);
    transfer->headerList = nullptr;
    transfer->outcome = outcome;
    // Resumption is posted to the caller's loop, so the coroutine never runs on the worker thread.
    // The handle is copied into the task.
    transfer->loop->post([waiter = transfer->waiter] { waiter.resume(); });
  }

  CURLM* multi_;
  std::thread thread_;
  const std::string emptyBody_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> incoming_;  // guarded by mutex_
  std::vector<std::shared_ptr<Transfer>> cancels_;   // guarded by mutex_
  bool stopping_ = false;                            // guarded by mutex_
  // Maps each easy handle from curl's messages back to its Transfer. It is used by the worker
  // thread without the mutex.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the worker thread's
};

namespace {

// Hands a transfer to the worker and suspends until it is done. Holds no
// owning pointer: the coroutine keeps the transfer.
struct Handover {
  CurlTransport::Worker& worker;
  const std::shared_ptr<Transfer>& transfer;
  bool await_ready() const noexcept { return false; }
  // The waiter is recorded before submitting, so the worker can never finish a transfer that has
  // no handle to resume.
  void await_suspend(std::coroutine_handle<> waiter) {
    transfer->waiter = waiter;
    worker.submit(transfer);
  }
  void await_resume() const noexcept {}
};

}  // namespace

CurlTransport::CurlTransport() {
  // curl's global setup runs before the first worker creates its multi handle.
  initialiseCurlOnce();
  worker_ = std::make_shared<Worker>();
}

CurlTransport::~CurlTransport() = default;

Task<TransportResponse> CurlTransport::fetch(TransportRequest request) {
  // The token is copied before the request is moved into prepare.
  const CancellationToken signal = request.signal;
  // A token already cancelled throws here, so nothing is checked or sent.
  signal.throwIfCancelled();
  EventLoop* loop = EventLoop::current();
  if (loop == nullptr) throw std::logic_error("CurlTransport::fetch needs a running event loop");
  auto transfer = prepare(std::move(request));
  transfer->loop = loop;
  // A weak pointer lets a cancel that comes after the transport is gone do nothing.
  const std::weak_ptr<Worker> worker = worker_;
  const auto registration = signal.onCancel([worker, transfer] {
    if (auto alive = worker.lock()) alive->cancel(transfer);
  });
  co_await Handover{*worker_, transfer};
  // The cancel registration lasts only while the transfer is in flight, so a later cancellation
  // queues nothing.
  signal.remove(registration);
  switch (transfer->outcome) {
    case Outcome::Answered:
      co_return std::move(transfer->response);
    case Outcome::Cancelled:
      throw Cancelled();
    default:
      throw TransportError(std::string(kNoAnswerText));
  }
}

}  // namespace velna::core
