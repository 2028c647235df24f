// The realtime connection over TLS: the devserver behind a TLS front whose
// certificates come from an authority made for this test; the test process
// trusts only that authority (SSL_CERT_FILE is how OpenSSL's default trust
// store is pointed elsewhere).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/api/testing/test_authority.h"
#include "core/realtime/realtime_connection.h"
#include "core/realtime/testing/tls_proxy.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

using namespace std::chrono_literals;

std::string portOf(const std::string& origin) { return origin.substr(origin.rfind(':') + 1); }

TEST(RealtimeOverTls, ConnectsOnlyWithATrustedCertificateForTheOriginsName) {
  testing::TestAuthority trusted;
  trusted.issue("right", "DNS:localhost,IP:127.0.0.1");
  trusted.issue("elsewhere", "DNS:elsewhere.test");
  testing::TestAuthority stranger;
  stranger.issue("right", "DNS:localhost,IP:127.0.0.1");
  ASSERT_EQ(setenv("SSL_CERT_FILE", trusted.caFile().c_str(), 1), 0);

  testing::Devserver devserver;
  testing::Devserver pollingOnly({"--polling-only"});
  const testing::TlsProxy right(trusted.certFile("right"), trusted.keyFile("right"), portOf(devserver.origin()));
  const testing::TlsProxy polling(trusted.certFile("right"), trusted.keyFile("right"), portOf(pollingOnly.origin()));
  const testing::TlsProxy wrongName(trusted.certFile("elsewhere"), trusted.keyFile("elsewhere"),
                                    portOf(devserver.origin()));
  const testing::TlsProxy untrusted(stranger.certFile("right"), stranger.keyFile("right"), portOf(devserver.origin()));

  const struct {
    std::string origin;
    const testing::Devserver& behind;
    std::string transport;  // empty: never connects
  } cases[] = {
      {"https://localhost:" + right.port(), devserver, "websocket"},
      {"https://127.0.0.1:" + polling.port(), pollingOnly, "polling"},
      {"https://localhost:" + wrongName.port(), devserver, ""},
      {"https://localhost:" + untrusted.port(), devserver, ""},
  };
  for (const auto& c : cases) {
    testing::runOnLoop([&]() -> Task<void> {
      auto api = std::make_shared<ApiClient>(c.behind.origin(), TokenSource{}, std::make_shared<RelayTransport>());
      const std::string email = "demo-a@velna.test";
      const std::string password = "velna-demo-pass";
      const std::string device = "native";
      const Answer signedIn = co_await api->passwordLogin(email, password, device);
      const std::string token = signedIn->at("token").get<std::string>();
      const std::string userId = signedIn->at("user").at("id").get<std::string>();
      RealtimeSession session{userId, [token] { return std::optional(token); }, {}};
      RealtimeConnection connection(c.origin, std::move(session), api, {});
      connection.start();
      // Refused origins keep retrying with backoff; two failed attempts show
      // the retry. The bound only keeps a broken build from hanging.
      for (int i = 0; i < 6000; ++i) {
        if (connection.connection() == ConnectionState::Online || connection.socket().failedAttempts() >= 2) break;
        co_await sleepFor(10ms);
      }
      EXPECT_EQ(connection.socket().transportName(), c.transport) << c.origin;
      if (c.transport.empty()) {
        EXPECT_GE(connection.socket().failedAttempts(), 2U) << c.origin;
        EXPECT_NE(connection.connection(), ConnectionState::Online) << c.origin;
      } else {
        co_await connection.catchUp();  // joins the run the connection started
      }
      co_await connection.stopped();
    });
  }
}

}  // namespace
}  // namespace velna::core
