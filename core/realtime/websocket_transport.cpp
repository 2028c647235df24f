/*
 * Carries Engine.IO over a WebSocket, one packet per text frame. Socket holds the TCP link, a
 * WebSocket stream over either the plain or the TLS stream, chosen by whether the link has TLS,
 * and a read buffer. Each socket operation is handed to an IoStep on the I/O thread's context,
 * started through unlessClosed, awaited, and checked with throwIfFailed. open must come first. It
 * connects, performs the WebSocket handshake, requires an Engine.IO Open packet as the first
 * frame, and sets the idle timeouts. receive and send then move one frame per packet.
 */
#include "core/realtime/websocket_transport.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <variant>

namespace velna::core {

namespace websocket = boost::beast::websocket;

struct WebSocketTransport::Socket {
  using Plain = websocket::stream<boost::beast::tcp_stream&>;
  using Secure = websocket::stream<TcpLink::TlsStream&>;

  Socket(boost::asio::io_context& io, const SocketOrigin& origin) : link(io, origin) {
    if (link.tls) {
      ws.emplace<Secure>(*link.tls);
    } else {
      ws.emplace<Plain>(link.stream);
    }
  }
  // Runs `operation` on the WebSocket, whichever stream it rides on.
  template <class Operation>
  void withWebSocket(Operation&& operation) {
    // The variant holds monostate only before the constructor's emplace, so after construction one
    // of the two streams is always present.
    if (auto* secure = std::get_if<Secure>(&ws)) {
      operation(*secure);
    } else {
      operation(std::get<Plain>(ws));
    }
  }

  TcpLink link;
  std::variant<std::monostate, Plain, Secure> ws;
  boost::beast::flat_buffer buffer;
};

WebSocketTransport::WebSocketTransport(std::shared_ptr<IoThread> io, SocketOrigin origin)
    : io_(std::move(io)), origin_(std::move(origin)), socket_(std::make_shared<Socket>(io_->context(), origin_)) {}

WebSocketTransport::~WebSocketTransport() { close(); }

void WebSocketTransport::close() {
  // The socket is released on the I/O thread, after the operations it ends.
  boost::asio::post(io_->context(), [socket = socket_] { socket->link.close(); });
}

Task<EngineOpen> WebSocketTransport::open() {
  Socket& socket = *socket_;
  co_await connectTcp(*io_, origin_, socket.link);
  const std::string target = engineTarget("websocket");
  // The lambdas capture locals by reference; those locals live in this coroutine's frame, which
  // stays suspended at the co_await until `done` is called.
  IoStep handshake(io_->context(), [&](IoDone done) {
    unlessClosed(socket.link, done, [&, done] {
      socket.withWebSocket([&](auto& ws) {
        // Limiting a message to kMaxEnginePayload makes an oversized frame fail the read.
        ws.read_message_max(kMaxEnginePayload);
        // The Host header is the origin's host[:port] as written, and the target names the
        // websocket transport without a session id.
        ws.async_handshake(origin_.hostHeader, target, done);
      });
    });
  });
  throwIfFailed(co_await handshake, "websocket handshake");
  const std::string first = co_await readFrame();
  const auto packet = decodeEnginePacket(first);
  if (!packet || packet->type != EngineType::Open) throw TransportClosed("no open packet");
  auto handshakeData = parseEngineOpen(packet->data);
  if (!handshakeData) throw TransportClosed("unreadable open packet");
  // A server that sends nothing for a ping interval and its grace time is gone.
  const auto silence = handshakeData->pingInterval + handshakeData->pingTimeout;
  IoStep watch(io_->context(), [&](IoDone done) {
    unlessClosed(socket.link, done, [&, done] {
      websocket::stream_base::timeout timeouts{};
      timeouts.handshake_timeout = silence;
      timeouts.idle_timeout = silence;
      // The server pings at the Engine.IO level, so the WebSocket's own keep-alive pings are
      // turned off and only the idle timer watches for silence.
      timeouts.keep_alive_pings = false;
      socket.withWebSocket([&](auto& ws) { ws.set_option(timeouts); });
      done({});
    });
  });
  throwIfFailed(co_await watch, "websocket options");
  co_return *handshakeData;
}

Task<std::string> WebSocketTransport::readFrame() {
  Socket& socket = *socket_;
  std::string text;
  IoStep read(io_->context(), [&](IoDone done) {
    unlessClosed(socket.link, done, [&, done] {
      socket.withWebSocket([&](auto& ws) {
        ws.async_read(socket.buffer, [&, done](boost::system::error_code error, std::size_t) {
          if (!error) {
            text = boost::beast::buffers_to_string(socket.buffer.data());
            // The buffer is emptied after copying, so the next read does not include this frame's
            // bytes.
            socket.buffer.consume(socket.buffer.size());
            // A binary frame fails the read, because this transport carries Engine.IO packets only
            // as text.
            if (!ws.got_text()) error = boost::asio::error::invalid_argument;
          }
          done(error);
        });
      });
    });
  });
  throwIfFailed(co_await read, "websocket read");
  co_return text;
}

Task<std::vector<EnginePacket>> WebSocketTransport::receive() {
  const std::string text = co_await readFrame();
  auto packet = decodeEnginePacket(text);
  if (!packet) throw TransportClosed("malformed packet");
  std::vector<EnginePacket> packets;
  packets.push_back(std::move(*packet));
  co_return packets;
}

Task<void> WebSocketTransport::send(std::vector<EnginePacket> packets) {
  Socket& socket = *socket_;
  for (const auto& packet : packets) {
    const std::string text = encodeEnginePacket(packet);
    IoStep write(io_->context(), [&](IoDone done) {
      unlessClosed(socket.link, done, [&, done] {
        socket.withWebSocket([&](auto& ws) {
          // Outgoing frames are marked as text to match what the reader requires.
          ws.text(true);
          ws.async_write(boost::asio::buffer(text), [done](boost::system::error_code error, std::size_t) {
            done(error);
          });
        });
      });
    });
    // Packets are written one at a time, each awaited before the next, so frames leave in order
    // and no two writes overlap.
    throwIfFailed(co_await write, "websocket write");
  }
}

}  // namespace velna::core
