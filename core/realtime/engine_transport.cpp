#include "core/realtime/engine_transport.h"

#include <boost/asio/connect.hpp>

namespace velna::core {

namespace {
constexpr std::chrono::seconds kConnectLimit{20};
}  // namespace

void throwIfFailed(boost::system::error_code error, const char* what) {
  if (error) throw TransportClosed(std::string(what) + ": " + error.message());
}

Task<void> connectTcp(IoThread& io, const SocketOrigin& origin, TcpLink& link) {
  boost::asio::ip::tcp::resolver::results_type addresses;
  IoStep resolve(io.context(), [&](IoDone done) {
    unlessClosed(link, done, [&, done] {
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
        link.stream.expires_never();
        done(error);
      });
    });
  });
  throwIfFailed(co_await connect, "connect");
}

}  // namespace velna::core
