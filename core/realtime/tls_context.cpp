/*
 * Builds a single verifying TLS client context on first use; C++ guarantees that the static local
 * is initialised only once, even across threads.
 */
#include "core/realtime/tls_context.h"

#include <openssl/ssl.h>

namespace velna::core {

boost::asio::ssl::context& tlsClientContext() {
  static boost::asio::ssl::context context = [] {
    boost::asio::ssl::context made(boost::asio::ssl::context::tls_client);
    made.set_default_verify_paths();
    made.set_verify_mode(boost::asio::ssl::verify_peer);
    SSL_CTX_set_min_proto_version(made.native_handle(), TLS1_2_VERSION);
    return made;
  }();
  return context;
}

}  // namespace velna::core
