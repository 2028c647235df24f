/*
 * Opens a transport's TCP link in up to three steps: resolve, connect and, for a secure origin
 * only, the TLS handshake. Each step is an IoStep run on the I/O thread and awaited from the core
 * loop. Each step goes through unlessClosed, so a link closed between steps aborts instead of
 * starting the next one. Any error code becomes TransportClosed naming the step.
 */
#include "core/realtime/engine_transport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <openssl/ssl.h>

#include "core/realtime/tls_context.h"

namespace velna::core {

namespace {
constexpr std::chrono::seconds kConnectLimit{20};
}  // namespace

TcpLink::TcpLink(boost::asio::io_context& io, const SocketOrigin& origin) : resolver(io), stream(io) {
  // The TLS stream wraps `stream` by reference and exists only for a secure origin; withStream
  // then routes reads and writes through it.
  if (origin.secure) tls.emplace(stream, tlsClientContext());
}

namespace {

// Names the server for virtual hosting (never an IP literal) and refuses a
// certificate that is not for `host`, whoever signed it.
bool expectServerName(TcpLink::TlsStream& tls, const std::string& host) {
  boost::system::error_code notAnAddress;
  // A parse error here means `host` is a name, not an IP literal, and only then is the SNI name
  // set.
  boost::asio::ip::make_address(host, notAnAddress);
  if (notAnAddress && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1) return false;
  tls.set_verify_callback(boost::asio::ssl::host_name_verification(host));
  return true;
}

}  // namespace

void throwIfFailed(boost::system::error_code error, const char* what) {
  if (error) throw TransportClosed(std::string(what) + ": " + error.message());
}

Task<void> connectTcp(IoThread& io, const SocketOrigin& origin, TcpLink& link) {
  boost::asio::ip::tcp::resolver::results_type addresses;
  IoStep resolve(io.context(), [&](IoDone done) {
    unlessClosed(link, done, [&, done] {
      // The handler writes into the coroutine's local `addresses`, which the connect step reads
      // after the resume.
      link.resolver.async_resolve(origin.host, origin.port, [&, done](boost::system::error_code error, auto results) {
        addresses = std::move(results);
        done(error);
      });
    });
  });
  throwIfFailed(co_await resolve, "resolve");
  IoStep connect(io.context(), [&](IoDone done) {
    unlessClosed(link, done, [&, done] {
      // A connection that hangs must not hold a request forever; once made,
      // each user of the link sets the limits it needs.
      link.stream.expires_after(kConnectLimit);
      link.stream.async_connect(addresses, [&, done](boost::system::error_code error, const auto&) {
        // The deadline is cleared whatever the outcome, so whoever uses the link next starts
        // without the connect limit.
        link.stream.expires_never();
        done(error);
      });
    });
  });
  throwIfFailed(co_await connect, "connect");
  if (!link.tls) co_return;
  IoStep handshake(io.context(), [&](IoDone done) {
    unlessClosed(link, done, [&, done] {
      if (!expectServerName(*link.tls, origin.host)) {
        // A name that cannot be set for SNI is reported as invalid_argument, which throwIfFailed
        // turns into a "tls handshake" TransportClosed.
        done(boost::asio::error::invalid_argument);
        return;
      }
      link.stream.expires_after(kConnectLimit);
      link.tls->async_handshake(boost::asio::ssl::stream_base::client, [&, done](boost::system::error_code error) {
        link.stream.expires_never();
        done(error);
      });
    });
  });
  throwIfFailed(co_await handshake, "tls handshake");
}

}  // namespace velna::core
