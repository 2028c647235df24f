// ApiClient against the local stand-in service.
#include <gtest/gtest.h>

#include "core/api/api_client.h"
#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/api/testing/outcome.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::outcomeOf;
using testing::runOnLoop;

// The demo account the devserver must hold. Signing in with kPassword succeeds, and any other
// password is answered with 401 invalid_credentials.
constexpr const char* kEmail = "demo-a@velna.test";
constexpr const char* kPassword = "velna-demo-pass";

// Walks one whole session. me is refused before sign-in, a wrong password is refused, and the
// right one yields a token. me then answers with the same user id the sign-in named, and after
// logout me is refused again.
TEST(ApiClientWithDevserver, SignsInReadsTheAccountAndSignsOut) {
  testing::Devserver devserver;
  runOnLoop([&]() -> Task<void> {
    std::optional<std::string> token;
    // The token provider captures `token` by reference, so each request reads the value assigned
    // at that moment. It starts empty, so the first calls carry no credentials.
    ApiClient api(devserver.origin(), [&] { return token; }, std::make_shared<RelayTransport>());

    EXPECT_EQ(co_await outcomeOf(api.me()), "error 401 | Not signed in. | unauthorized | no upgrade | null");
    EXPECT_EQ(co_await outcomeOf(api.passwordLogin(kEmail, "not the password", "native")),
              "error 401 | The email or password is not right. | invalid_credentials | no upgrade | null");

    const Answer signedIn = co_await api.passwordLogin(kEmail, kPassword, "native");
    // Assigning here is what makes the following me() authenticated; no client state is changed.
    token = signedIn->at("token").get<std::string>();  // the next request reads it
    const Answer me = co_await api.me();
    EXPECT_EQ(me->at("email"), kEmail);
    EXPECT_EQ(me->at("id"), signedIn->at("user").at("id"));

    // outcomeOf must describe a successful logout as the text "nothing", and the next me() must
    // again be unauthorized.
    EXPECT_EQ(co_await outcomeOf(api.logout()), "nothing");
    EXPECT_EQ(co_await outcomeOf(api.me()), "error 401 | Not signed in. | unauthorized | no upgrade | null");
  });
}

TEST(ApiClientWithDevserver, RawAnswersAndFeaturesNeverFail) {
  testing::Devserver devserver;
  runOnLoop([&]() -> Task<void> {
    // An empty token provider, so these requests carry no credentials.
    ApiClient api(devserver.origin(), {}, std::make_shared<RelayTransport>());
    // raw hands back the transport's response as it came: status, status text, final address, body
    // and headers.
    const TransportResponse health = co_await api.raw("GET", "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.statusText, "OK");
    EXPECT_EQ(health.url, devserver.origin() + "/api/health");
    EXPECT_EQ(Json::parse(health.body).at("status"), "ok");
    // The lookup compares the exact name "content-type", so it only finds the header when the
    // response lists header names in lower case.
    const auto type = std::find_if(health.headers.begin(), health.headers.end(),
                                   [](const auto& header) { return header.first == "content-type"; });
    EXPECT_TRUE(type != health.headers.end() && type->second.starts_with("application/json"));
    // The devserver has no features endpoint: the 404 reads as no features.
    EXPECT_EQ(co_await api.features(), Features{});
  });
}

}  // namespace
}  // namespace velna::core
