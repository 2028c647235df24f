// One Engine.IO session over one transport. The connection manager opens a
// transport, reads packets from it until it fails or closes, and sends
// packets through it one batch at a time.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/realtime/engineio_packet.h"
#include "core/realtime/io_thread.h"
#include "core/realtime/socket_origin.h"
#include "core/runtime/task.h"

namespace velna::core {

// The transport failed or was closed; the session is over.
struct TransportClosed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class EngineTransport {
 public:
  virtual ~EngineTransport() = default;
  // Connects and reads the server's handshake.
  virtual Task<EngineOpen> open() = 0;
  // The next packets from the server; raises TransportClosed when the
  // session is over.
  virtual Task<std::vector<EnginePacket>> receive() = 0;
  // At most one send runs at a time.
  virtual Task<void> send(std::vector<EnginePacket> packets) = 0;
  // Ends the session from any state; waiting operations raise
  // TransportClosed. Called on the core loop.
  virtual void close() = 0;
};

// A TCP connection to the origin, made on the I/O thread, with TLS on top
// for a secure origin. Closing it (on the I/O thread) also cancels a
// resolution still under way.
struct TcpLink {
  using TlsStream = boost::asio::ssl::stream<boost::beast::tcp_stream&>;
  TcpLink(boost::asio::io_context& io, const SocketOrigin& origin);
  void close() {
    closed = true;
    resolver.cancel();
    stream.close();
  }
  // Runs `operation` on the stream the protocol reads and writes.
  template <class Operation>
  void withStream(Operation&& operation) {
    if (tls) {
      operation(*tls);
    } else {
      operation(stream);
    }
  }
  boost::asio::ip::tcp::resolver resolver;
  boost::beast::tcp_stream stream;
  std::optional<TlsStream> tls;
  bool closed = false;  // touched on the I/O thread only
};

// Resolves and connects `link`, then checks the server's certificate and
// name for a secure origin; raises TransportClosed on failure.
Task<void> connectTcp(IoThread& io, const SocketOrigin& origin, TcpLink& link);

// Starts `operation` unless the link was closed first (both run on the I/O
// thread, so a close is never missed by an operation that starts later).
inline void unlessClosed(const TcpLink& link, const IoDone& done, const std::function<void()>& operation) {
  if (link.closed) {
    done(boost::asio::error::operation_aborted);
  } else {
    operation();
  }
}

// Raises TransportClosed naming `what` when `error` is set.
void throwIfFailed(boost::system::error_code error, const char* what);

}  // namespace velna::core
