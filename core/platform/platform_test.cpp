/*
 * Exercises Platform against a MemoryPlatform host with a recording transport. It covers server
 * choice and its refusals, token loading when the secret store fails, pickle-key creation, which
 * secret keys the core claims, provider sign-in with matching and stray callbacks, link routing
 * and sign-out. Each test drives its async code through runOnLoop. Work that Platform spawns is
 * awaited by polling the host's records with short sleeps.
 */
#include "core/platform/platform.h"

#include <gtest/gtest.h>

#include "core/api/testing/recording_transport.h"
#include "core/platform/pkce.h"
#include "core/platform/server_origin.h"
#include "core/platform/session_texts.h"
#include "core/platform/testing/memory_platform.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::MemoryPlatform;
using testing::RecordingTransport;
using testing::runOnLoop;

// Sources in the form of a connect-src list: https and wss on subdomains of the service's domain,
// and http and ws on localhost at any port. The default origin matches the https wildcard.
const std::vector<std::string> kSources{"'self'", "https://*.velna.chat", "wss://*.velna.chat", "http://localhost:*",
                                        "ws://localhost:*"};

// Each test gets a fresh transport, and a host whose build address is the service's own origin.
struct Fixture {
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  MemoryPlatform host{transport, "https://api.velna.chat", kSources};
};

TEST(PlatformOrigin, ChoosingAServer) {
  Fixture f;
  f.host.secrets["session-token"] = "t1";
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    EXPECT_EQ(platform->serverOrigin(), "https://api.velna.chat");
    EXPECT_EQ(platform->token(), "t1");

    // The first value fails the origin check because it is http on a non-local host. The second
    // passes the check, but no source allows it.
    const std::vector<std::pair<std::optional<std::string>, std::string>> refused{
        {"http://chat.example.org", std::string(kServerAddressText)},
        {"https://chat.example.org", std::string(kServerNotAllowedText)},
    };
    for (const auto& [value, text] : refused) {
      try {
        co_await platform->setServerOrigin(value);
        ADD_FAILURE() << "accepted " << *value;
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(error.what(), text);
      }
    }
    EXPECT_TRUE(f.host.reloads.empty());
    EXPECT_EQ(platform->token(), "t1");

    int told = 0;
    const auto stopListening = platform->onServerChanged([&] {
      ++told;
      // Told before the token goes, with the new origin already in use.
      EXPECT_EQ(platform->token(), "t1");
      EXPECT_EQ(platform->serverOrigin(), "http://localhost:8470");
    });
    co_await platform->setServerOrigin("http://localhost:8470/");
    stopListening();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(f.host.preferences().get("velna:server-origin"), "http://localhost:8470");
    EXPECT_FALSE(platform->token().has_value());
    EXPECT_EQ(f.host.secrets.count("session-token"), 0u);
    EXPECT_EQ(f.host.reloads, std::vector<std::string>{"/sign-in"});

    // The same run talks to the new server at once: the service client and
    // the realtime address of the next client.
    EXPECT_EQ(platform->serverOrigin(), "http://localhost:8470");
    co_await platform->api().me();
    EXPECT_EQ(f.transport->requests.back().url, "http://localhost:8470/api/me");
    EXPECT_EQ(platform->clientOptions("u1").socketUrl, "ws://localhost:8470/socket.io");
    // Returning to the default also reloads and forgets the token again.
    co_await platform->setServerOrigin(std::nullopt);
    EXPECT_EQ(told, 1);  // no longer listening
    co_await platform->api().me();
    EXPECT_EQ(f.transport->requests.back().url, "https://api.velna.chat/api/me");
    // Chosen again so that the reopened Platform below has a saved origin to read.
    co_await platform->setServerOrigin("http://localhost:8470/");

    // The next start uses the saved origin; choosing the default removes it.
    auto reopened = co_await Platform::open(f.host);
    EXPECT_EQ(reopened->serverOrigin(), "http://localhost:8470");
    // Naming the default by its address, rather than passing nullopt, clears the preference the
    // same way.
    co_await reopened->setServerOrigin("https://api.velna.chat");
    EXPECT_FALSE(f.host.preferences().get("velna:server-origin").has_value());
  });
}

TEST(PlatformOrigin, AFailingSecretStoreReadsAsNoTokenAndABadSavedOriginAsTheDefault) {
  Fixture f;
  // The saved origin is http on a non-local host, so it fails the check and the default is used.
  // The failing store makes the token read as none.
  f.host.secretsFail = true;
  f.host.preferences().set("velna:server-origin", "http://chat.example.org");
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    EXPECT_FALSE(platform->token().has_value());
    EXPECT_EQ(platform->serverOrigin(), "https://api.velna.chat");
  });
}

TEST(PlatformPickleKeys, MadeOnceAsBase64OfThirtyTwoBytes) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    EXPECT_FALSE((co_await platform->existingPickleKey("u1")).has_value());
    SecretBytes made = co_await platform->pickleKey("u1");
    EXPECT_EQ(made.size(), 32u);
    // 32 bytes in padded base64 take 44 characters.
    EXPECT_EQ(f.host.secrets.at("pickle-key:u1").size(), 44u);
    SecretBytes again = co_await platform->pickleKey("u1");
    // The second call reads the stored key instead of making a new one.
    EXPECT_EQ(asText(again.view()), asText(made.view()));
    f.host.secrets["pickle-key:u2"] = "not base64";
    EXPECT_FALSE((co_await platform->existingPickleKey("u2")).has_value());
    f.host.secretsFail = true;
    // With the store failing, getSecret raises inside existingPickleKey, and pickleKey passes the
    // error on.
    EXPECT_THROW(co_await platform->pickleKey("u3"), SecretStoreError);
  });
}

// A provider sign-in: the answer of startNative, then whatever callback
// comes back.
TEST(SecretKeys, TheCoreClaimsItsEntriesByName) {
  // Claims go by prefix. Keys that only contain an owned name, and pickle-key without its colon,
  // are not claimed, and neither is the empty key.
  const struct {
    std::string_view key;
    bool owned;
  } cases[] = {
      {"session-token", true},
      {"pending-sign-in-verifier", true},
      {"pending-link", true},
      {"pickle-key:u-7f3a-00b1", true},
      {"pickle-key:", true},
      {"session-token:https.chat.example", true},  // a later entry named after one of them
      {"page-note", false},
      {"pickle-key", false},
      {"session", false},
      {"my-session-token", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(secret_keys::ownedByCore(c.key), c.owned) << c.key;
  EXPECT_TRUE(secret_keys::ownedByCore(secret_keys::pickleKey("u1")));
}

TEST(PlatformProviderSignIn, CallbacksSettleOnlyTheMatchingState) {
  Fixture f;
  // The fake service answers the start with a fixed url and state s1, the exchange with token t9
  // and user u9, and everything else with 404.
  f.transport->respond = [](const TransportRequest& request) {
    if (request.url.find("/auth/start?") != std::string::npos) {
      return answer(200, R"({"url":"https://idp.example/authorize?x=1","state":"s1"})");
    }
    if (request.url.ends_with("/auth/native/exchange")) return answer(200, R"({"token":"t9","user":{"id":"u9"}})");
    return answer(404);
  };
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    std::vector<std::string> signedIn;
    auto unsubscribe = platform->onSignedIn([&](const Json& user) { signedIn.push_back(user.at("id")); });

    std::optional<std::string> outcome;
    // Spawned so the sign-in can wait for its callback while the test feeds links in.
    spawn(withCaptures([&]() -> Task<void> {
      try {
        const Json user = co_await platform->signInWith("google");
        outcome = "user " + user.at("id").get<std::string>();
      } catch (const ApiError& error) {
        outcome = "error " + std::to_string(error.status) + " " + error.detail;
      }
    }));
    while (f.host.opened.empty()) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(f.host.opened.front(), "https://idp.example/authorize?x=1");
    EXPECT_EQ(f.host.preferences().get("velna:pending-sign-in"), "s1");
    const std::string verifier = f.host.secrets.at("pending-sign-in-verifier");
    // 48 random bytes in base64url are 64 characters.
    EXPECT_EQ(verifier.size(), 64u);
    // The start request carries the challenge of exactly the stored verifier.
    EXPECT_NE(f.transport->requests.front().url.find("code_challenge=" + pkceChallenge(verifier) +
                                                     "&code_challenge_method=S256"),
              std::string::npos);

    // Callbacks with a state other than s1, whether they carry a code or an error, settle nothing
    // and leave the pending state in place.
    co_await platform->handleDeepLink("velna://auth/callback?code=c&state=other");
    co_await platform->handleDeepLink("velna://auth/callback?error=denied&state=other");
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(f.host.preferences().get("velna:pending-sign-in"), "s1");

    co_await platform->handleDeepLink("velna://auth/callback?code=c1&state=s1");
    while (!outcome) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(*outcome, "user u9");
    EXPECT_EQ(signedIn, std::vector<std::string>{"u9"});
    EXPECT_EQ(platform->token(), "t9");
    EXPECT_EQ(f.host.secrets.at("session-token"), "t9");
    // A finished sign-in leaves neither its verifier nor its pending state behind.
    EXPECT_EQ(f.host.secrets.count("pending-sign-in-verifier"), 0u);
    EXPECT_FALSE(f.host.preferences().get("velna:pending-sign-in").has_value());
    // The exchange sends the code, the state and the verifier read back from the secret store.
    EXPECT_EQ(Json::parse(*f.transport->requests.back().body),
              (Json{{"code", "c1"}, {"state", "s1"}, {"code_verifier", verifier}}));

    // A second, refused sign-in.
    outcome.reset();
    f.host.opened.clear();
    // The fake answers the start with s1 again, so an error callback with that state ends this
    // sign-in.
    spawn(withCaptures([&]() -> Task<void> {
      try {
        co_await platform->signInWith("apple");
      } catch (const ApiError& error) {
        outcome = "error " + std::to_string(error.status) + " " + error.detail;
      }
    }));
    while (f.host.opened.empty()) co_await sleepFor(Milliseconds(1));
    co_await platform->handleDeepLink("velna://auth/callback?error=access_denied&state=s1");
    while (!outcome) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(*outcome, "error 400 " + std::string(session_texts::kSignInFailed));
    unsubscribe();
  });
}

TEST(PlatformLinks, RoutesAndLinkCallbacksFromLaunchAndLaterStarts) {
  Fixture f;
  // Both launch links are routes: one uses the program's own scheme, and one is on the default
  // origin and becomes /join/abc.
  f.host.launch = {"velna://chat/4915112345678", "https://api.velna.chat/join/abc"};
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    std::vector<std::string> callbacks;
    auto unsubscribe = platform->onLinkCallback([&](const LinkCallback& link) { callbacks.push_back(link.query.at(0).second); });
    // Launch links are handled when listening starts; later links arrive through the host's
    // deliverLink.
    platform->listenForLinks();
    f.host.deliverLink("velna://link/callback?product=lirrup");
    f.host.deliverLink("velna://nothing");
    while (f.host.routes.size() < 2 || callbacks.empty()) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(f.host.routes, (std::vector<std::string>{"/chat/4915112345678", "/join/abc"}));
    EXPECT_EQ(callbacks, std::vector<std::string>{"lirrup"});
    unsubscribe();
  });
}

TEST(PlatformSignOut, ForgetsTheTokenAndUnlessKeptThePickleKeys) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    // The same secrets are set for each round, first with keep and then without.
    for (const bool keep : {true, false}) {
      f.host.secrets = {{"session-token", "t"}, {"pickle-key:u1", "a"}, {"pickle-key:old", "b"}, {"pickle-key:x", "c"}};
      auto platform = co_await Platform::open(f.host);
      PlatformSignOut options;
      options.keep = keep;
      options.also = {"old"};
      co_await platform->signOut("u1", options);
      EXPECT_FALSE(platform->token().has_value());
      std::vector<std::string> left;
      for (const auto& [key, value] : f.host.secrets) left.push_back(key);
      const std::vector<std::string> expected =
          keep ? std::vector<std::string>{"pickle-key:old", "pickle-key:u1", "pickle-key:x"}
               : std::vector<std::string>{"pickle-key:x"};
      // Without keep, only the keys of the user and of old are removed; pickle-key:x is named by
      // neither and stays.
      EXPECT_EQ(left, expected);
      // Logout is sent in both rounds.
      EXPECT_TRUE(f.transport->requests.back().url.ends_with("/auth/logout"));
    }
  });
}

}  // namespace
}  // namespace velna::core
