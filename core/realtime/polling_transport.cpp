/*
 * Carries Engine.IO over HTTP long-polling; each exchange call makes one request on a fresh
 * TcpLink. open sends a GET without a sid and keeps the sid and poll limit from the handshake.
 * receive sends a GET and decodes the packets; send POSTs them and expects "ok". Each exchange
 * registers its link in the shared Links set on the I/O thread, so close can end every request
 * under way. A Release guard removes and closes the link when the exchange ends.
 */
#include "core/realtime/polling_transport.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace velna::core {

namespace http = boost::beast::http;

struct PollingTransport::Exchange {
  Exchange(boost::asio::io_context& io, const SocketOrigin& origin) : link(io, origin) {}
  TcpLink link;
  boost::beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response_parser<http::string_body> parser;
};

// The requests under way, so that closing the transport ends them all.
// Touched on the I/O thread only.
struct PollingTransport::Links {
  bool closed = false;
  std::set<std::shared_ptr<Exchange>> open;
};

PollingTransport::PollingTransport(std::shared_ptr<IoThread> io, SocketOrigin origin)
    : io_(std::move(io)), origin_(std::move(origin)), links_(std::make_shared<Links>()) {}

PollingTransport::~PollingTransport() { close(); }

void PollingTransport::close() {
  // The set is touched only on the I/O thread, so closing is posted there; the lambda holds its
  // own pointer to Links, so it can run after the transport is gone.
  boost::asio::post(io_->context(), [links = links_] {
    links->closed = true;
    for (const auto& exchange : links->open) exchange->link.close();
  });
}

Task<std::string> PollingTransport::exchange(bool post, std::string body) {
  auto exchange = std::make_shared<Exchange>(io_->context(), origin_);
  const auto links = links_;
  IoStep enter(io_->context(), [&](IoDone done) {
    // This check runs on the I/O thread in order with close's task, so an exchange entering after
    // close is aborted and one that entered before it is closed by it.
    if (links->closed) {
      done(boost::asio::error::operation_aborted);
      return;
    }
    links->open.insert(exchange);
    done({});
  });
  throwIfFailed(co_await enter, "polling");
  // Each request has its own connection: it goes when the request ends.
  struct Release {
    IoThread& io;
    std::shared_ptr<Links> links;
    std::shared_ptr<Exchange> exchange;
    ~Release() {
      boost::asio::post(io.context(), [links = links, exchange = exchange] {
        links->open.erase(exchange);
        exchange->link.close();
      });
    }
  };
  // The guard is built only after entering succeeded, so an aborted exchange never posts an erase;
  // its destructor runs on return or on any exception below.
  const Release release{*io_, links, exchange};
  co_await connectTcp(*io_, origin_, exchange->link);
  exchange->request = http::request<http::string_body>(post ? http::verb::post : http::verb::get,
                                                       engineTarget("polling", sid_), 11);
  exchange->request.set(http::field::host, origin_.hostHeader);
  if (post) {
    exchange->request.set(http::field::content_type, "text/plain;charset=UTF-8");
    exchange->request.body() = std::move(body);
  }
  exchange->request.prepare_payload();
  // A response body beyond the payload limit makes the read fail.
  exchange->parser.body_limit(kMaxEnginePayload);
  // One deadline covers both write and read, since the server may hold a GET open until it has
  // packets; for the default handshake timings this is 25000 + 20000 = 45000 ms.
  const auto limit = pollLimit_;
  IoStep roundTrip(io_->context(), [&](IoDone done) {
    unlessClosed(exchange->link, done, [&, done] {
      exchange->link.stream.expires_after(limit);
      exchange->link.withStream([&, done](auto& stream) {
        http::async_write(stream, exchange->request, [&, done](boost::system::error_code error, std::size_t) {
          if (error) {
            done(error);
            return;
          }
          http::async_read(stream, exchange->buffer, exchange->parser,
                           [done](boost::system::error_code readError, std::size_t) { done(readError); });
        });
      });
    });
  });
  throwIfFailed(co_await roundTrip, "polling request");
  // Any status other than 200 ends the session, whatever the body says.
  if (exchange->parser.get().result() != http::status::ok) throw TransportClosed("polling refused");
  co_return std::move(exchange->parser.get().body());
}

Task<EngineOpen> PollingTransport::open() {
  std::string nothing;
  const std::string body = co_await exchange(false, std::move(nothing));
  const auto packets = decodePollingPayload(body);
  // A decoded body holds at least one packet, so front() always exists once the optional is set.
  if (!packets || packets->front().type != EngineType::Open) throw TransportClosed("no open packet");
  auto handshake = parseEngineOpen(packets->front().data);
  if (!handshake) throw TransportClosed("unreadable open packet");
  sid_ = handshake->sid;
  // The poll deadline is the server's ping interval plus its timeout.
  pollLimit_ = handshake->pingInterval + handshake->pingTimeout;
  co_return *handshake;
}

Task<std::vector<EnginePacket>> PollingTransport::receive() {
  std::string nothing;
  const std::string body = co_await exchange(false, std::move(nothing));
  auto packets = decodePollingPayload(body);
  if (!packets) throw TransportClosed("malformed packets");
  co_return std::move(*packets);
}

Task<void> PollingTransport::send(std::vector<EnginePacket> packets) {
  std::string payload = encodePollingPayload(packets);
  const std::string body = co_await exchange(true, std::move(payload));
  if (body != "ok") throw TransportClosed("packets refused");
}

}  // namespace velna::core
