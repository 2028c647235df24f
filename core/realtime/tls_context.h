// The TLS settings of the realtime connection: the system's trust store
// (OpenSSL's default paths, which honour SSL_CERT_FILE and SSL_CERT_DIR),
// TLS 1.2 at least, and the peer's certificate required. One context for the
// process, made on first use; the host name is checked per connection.
#pragma once

#include <boost/asio/ssl/context.hpp>

namespace velna::core {

boost::asio::ssl::context& tlsClientContext();

}  // namespace velna::core
