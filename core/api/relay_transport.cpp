#include "core/api/relay_transport.h"

#include <chrono>
#include <coroutine>
#include <map>

#include "core/api/response_sizes.h"
#include "core/runtime/event_loop.h"
#include "core/http/relay_client.h"

namespace velna::core {

// One request's outcome, filled on the relay client's thread and read on the
// loop once `settle` has resumed the caller there.
class RelayTransport::Exchange final : public TransferSink, public std::enable_shared_from_this<Exchange> {
 public:
  enum class Outcome { Pending, Answered, Failed, Cancelled };

  Exchange(EventLoop& loop, std::function<void(std::uint64_t)> onSent, std::uint64_t bodySize)
      : loop_(loop.ref()), onSent_(std::move(onSent)), bodySize_(bodySize) {}

  void sent(std::uint64_t bytes) override {
    if (!onSent_) return;
    const auto now = std::chrono::steady_clock::now();
    if (bytes < bodySize_ && now - lastSentReport_ < kSentReportInterval) return;
    lastSentReport_ = now;
    loop_.post([self = shared_from_this(), bytes] {
      if (self->outcome_ == Outcome::Pending) self->onSent_(bytes);
    });
  }

  void head(FetchHead head) override {
    response.status = head.status;
    response.statusText = std::move(head.statusText);
    response.headers = std::move(head.headers);
    response.url = std::move(head.url);
    headArrived_ = true;
    // Room for the announced body at once: a large one is not copied
    // again and again as it grows. Only a hint, so a wrong figure costs
    // nothing but the room.
    if (const auto length = contentLength(response.headers); length && *length <= kMaxAnswerBytes) {
      response.body.reserve(*length);
    }
  }

  Delivery chunk(std::string_view bytes) override {
    if (response.body.size() + bytes.size() > kMaxAnswerBytes) {
      response.bodyError = std::string(kNoAnswerText);
      settleLater(Outcome::Answered);
      return Delivery::Gone;
    }
    response.body.append(bytes);
    return Delivery::Taken;
  }

  void end(std::optional<std::string> failure) override {
    if (failure && headArrived_) response.bodyError = std::string(kNoAnswerText);
    settleLater(failure && !headArrived_ ? Outcome::Failed : Outcome::Answered);
  }

  // From any thread: the caller resumes on its loop, never inside this call.
  void settleLater(Outcome outcome) {
    loop_.post([self = shared_from_this(), outcome] { self->settle(outcome); });
  }

  // Loop thread only.
  void settle(Outcome outcome) {
    if (outcome_ != Outcome::Pending) return;
    outcome_ = outcome;
    if (waiter) std::exchange(waiter, nullptr).resume();
  }
  Outcome outcome() const { return outcome_; }

  std::coroutine_handle<> waiter;  // loop thread only
  TransportResponse response;

 private:
  EventLoop::Ref loop_;
  std::function<void(std::uint64_t)> onSent_;  // called on the loop only
  std::uint64_t bodySize_;
  std::chrono::steady_clock::time_point lastSentReport_{};  // the client thread's
  bool headArrived_ = false;               // the client thread's
  Outcome outcome_ = Outcome::Pending;     // loop thread only
};

// Non-keepalive requests under way, so closing the transport can end them.
struct RelayTransport::Open {
  std::map<TransferId, std::shared_ptr<Exchange>> exchanges;
};

namespace {

// Starts the transfer once the caller is suspended, so that no outcome can
// arrive before there is someone to resume. A request cancelled already is
// not started.
struct Start {
  RelayClient& client;
  RelayRequest& request;
  const std::shared_ptr<RelayTransport::Exchange>& exchange;
  TransferId& id;
  std::map<TransferId, std::shared_ptr<RelayTransport::Exchange>>* open;  // null for keepalive
  bool await_ready() const noexcept { return exchange->outcome() != RelayTransport::Exchange::Outcome::Pending; }
  void await_suspend(std::coroutine_handle<> caller) {
    exchange->waiter = caller;
    id = client.start(std::move(request), exchange);
    if (open != nullptr) open->emplace(id, exchange);
  }
  void await_resume() const noexcept {}
};

}  // namespace

RelayTransport::RelayTransport() : RelayTransport(std::make_shared<RelayClient>()) {}

RelayTransport::RelayTransport(std::shared_ptr<RelayClient> client)
    : client_(std::move(client)), open_(std::make_shared<Open>()) {}

RelayTransport::~RelayTransport() {
  for (auto& [id, exchange] : open_->exchanges) {
    client_->abort(id);
    exchange->settleLater(Exchange::Outcome::Cancelled);
  }
}

Task<TransportResponse> RelayTransport::fetch(TransportRequest request) {
  const CancellationToken signal = request.signal;
  signal.throwIfCancelled();
  EventLoop* loop = EventLoop::current();
  if (loop == nullptr) throw std::logic_error("RelayTransport::fetch needs a running event loop");
  // As fetch does it: GET and HEAD never carry a body.
  std::string body;
  if (request.body && request.method != "GET" && request.method != "HEAD") body = std::move(*request.body);
  RelayRequest checked;
  try {
    checked = checkRequest(request.method, request.url, request.headers, std::move(body));
  } catch (const RelayRefusal& refusal) {
    throw TransportError(refusal.what());
  }

  // Held here, not through `this`: a keepalive request outlives the transport.
  const std::shared_ptr<RelayClient> client = client_;
  const std::shared_ptr<Open> open = open_;
  const auto exchange = std::make_shared<Exchange>(*loop, std::move(request.onSent), checked.body ? checked.body->size() : 0);
  TransferId id = 0;
  const auto registration = signal.onCancel([client, exchange, &id] {
    if (id != 0) client->abort(id);
    exchange->settleLater(Exchange::Outcome::Cancelled);
  });
  co_await Start{*client, checked, exchange, id, request.keepalive ? nullptr : &open->exchanges};
  signal.remove(registration);
  open->exchanges.erase(id);
  switch (exchange->outcome()) {
    case Exchange::Outcome::Answered:
      co_return std::move(exchange->response);
    case Exchange::Outcome::Cancelled:
      throw Cancelled();
    default:
      throw TransportError(std::string(kNoAnswerText));
  }
}

}  // namespace velna::core
