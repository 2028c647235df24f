// The sign-in flows and account operations against the local stand-in
// service. Codes and links the service "sends" are read from its output.
#include "core/session/sign_in_flows.h"

#include <gtest/gtest.h>


#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/json/json_fields.h"
#include "core/platform/session_texts.h"
#include "core/platform/testing/memory_platform.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/session/account_settings.h"
#include "core/session/session_provider.h"
#include "core/session/testing/fake_session_client.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::Devserver;
using testing::FakeClient;
using testing::MemoryPlatform;
using testing::runOnLoop;

// Password every test uses for the demo accounts.
constexpr const char* kPassword = "velna-demo-pass";

// The last line the server wrote on a channel ("text" or "email"), without
// its prefix.
std::string lastSent(const Devserver& server, const std::string& channel) {
  const std::string output = server.output();
  const std::string prefix = "devserver " + channel + ": ";
  // rfind picks the most recent line written on that channel; a channel never written gives "".
  const std::size_t at = output.rfind(prefix);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + prefix.size();
  // When no newline follows, find returns npos and substr takes the rest of the output.
  return output.substr(begin, output.find('\n', begin) - begin);
}
// Codes end the text message; links carry their token last.
std::string lastCode(const Devserver& server) {
  const std::string text = lastSent(server, "text");
  // Takes the last six characters, so "Your code: 123456" gives "123456"; a shorter message comes
  // back whole.
  return text.size() < 6 ? text : text.substr(text.size() - 6);
}
std::string lastLinkToken(const Devserver& server) {
  const std::string mail = lastSent(server, "email");
  const std::size_t at = mail.rfind("token=");
  // Returns everything after the last "token=", to the end of the line.
  return at == std::string::npos ? "" : mail.substr(at + 6);
}

struct Fixture {
  Devserver server;
  // The platform's service calls go to the server's origin, and tests read its secrets,
  // preferences and opened links.
  MemoryPlatform host{std::make_shared<RelayTransport>(), server.origin()};
};

// Collapses a step into one string, so a single EXPECT_EQ checks both the kind and who it is for.
// A Name step shows the phone, and SignedIn shows the email or else the phone.
std::string describe(const SignInStep& step) {
  switch (step.kind) {
    case SignInStepKind::Pin: return "pin";
    case SignInStepKind::SecondFactor: return "mfa";
    case SignInStepKind::Name: return "name " + textField(step.user, "phone");
    case SignInStepKind::CheckEmail: return "check-email";
    case SignInStepKind::SignedIn: {
      const std::string email = textField(step.user, "email");
      return "signed-in " + (email.empty() ? textField(step.user, "phone") : email);
    }
    case SignInStepKind::Failed: return "failed " + step.error;
  }
  return "";
}

template <typename T>
Task<std::string> failureOf(Task<T> task) {
  try {
    co_await std::move(task);
  } catch (const ApiError& error) {
    co_return std::to_string(error.status) + " " + error.detail;
  } catch (const std::exception& error) {
    co_return error.what();
  }
  co_return "succeeded";
}

TEST(SignInFlows, PasswordWithSecondFactor) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    // A refused password becomes a Failed step with the wrong-password text, not an exception.
    EXPECT_EQ(describe(co_await signInWithPassword(*platform, "demo-a@velna.test", "wrong")),
              "failed " + std::string(session_texts::kWrongPassword));
    // The blanks around the address are trimmed by signInWithPassword.
    const SignInStep first = co_await signInWithPassword(*platform, " demo-mfa@velna.test ", kPassword);
    EXPECT_EQ(describe(first), "mfa");
    // The second-factor step saves no token yet.
    EXPECT_FALSE(platform->token().has_value());
    const std::string code = lastCode(f.server);
    const SignInStep done = co_await submitSecondFactor(*platform, first.token, code);
    EXPECT_EQ(describe(done), "signed-in demo-mfa@velna.test");
    // Once the code is accepted, the token is stored in the platform's secrets under
    // "session-token".
    EXPECT_EQ(f.host.secrets.at("session-token"), platform->token());
  });
}

TEST(SignInFlows, PhoneCodeNameAndPin) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    const PhoneCodeSent sent = co_await startPhoneSignIn(*platform, "+1 555 010 3000");
    EXPECT_EQ(sent.resendAfter, 30);
    // An immediate second request is refused by the server, and failureOf shows the ApiError's
    // status and detail.
    EXPECT_EQ(co_await failureOf(startPhoneSignIn(*platform, "+15550103000")),
              "429 Wait a moment before asking for another code.");
    const std::string code = lastCode(f.server);
    const SignInStep created = co_await submitPhoneCode(*platform, sent.startToken, code);
    // The code for a new number leads to the name step, and the user's phone comes back without
    // spaces.
    EXPECT_EQ(describe(created), "name +15550103000");
    const std::string longName = "  " + std::string(90, 'x') + "  ";
    const Json named = co_await nameNewAccount(*platform, longName);
    // Blanks are trimmed and the 90 letters are cut to 80.
    EXPECT_EQ(named.at("display_name"), std::string(80, 'x'));

    // An account with a PIN: the code leads to the PIN step.
    co_await signInWithPassword(*platform, "demo-a@velna.test", kPassword);
    // Gives the demo account a phone through a code-by-text change, sets its PIN, and signs out,
    // so the phone sign-in below has to ask for that PIN.
    const Answer change = co_await platform->api().phoneChangeStart("+15550104000");
    const std::string changeToken = change->at("start_token").get<std::string>();
    const std::string changeCode = lastCode(f.server);
    co_await platform->api().phoneChangeVerify(changeToken, changeCode);
    co_await platform->api().setPhonePin("246810", Json());
    const Answer me = co_await platform->api().me();
    const std::string userId = me->at("id").get<std::string>();
    const PlatformSignOut keep{.keep = true, .also = {}};
    co_await platform->signOut(userId, keep);

    const PhoneCodeSent again = co_await startPhoneSignIn(*platform, "+15550104000");
    const std::string againCode = lastCode(f.server);
    const SignInStep pin = co_await submitPhoneCode(*platform, again.startToken, againCode);
    EXPECT_EQ(describe(pin), "pin");
    // Stops early so later calls are not made with an empty PIN token.
    if (pin.kind != SignInStepKind::Pin) co_return;
    // Five digits fail the local check, so no call is made.
    EXPECT_EQ(co_await failureOf(submitPin(*platform, pin.token, "12345")), session_texts::kPinDigits);
    // A six-digit but wrong PIN is refused by the server with 401.
    EXPECT_EQ(co_await failureOf(submitPin(*platform, pin.token, "111111")), "401 That PIN is not right.");
    EXPECT_EQ(co_await recoverPin(*platform, pin.token), session_texts::kPinRecoverySent);
    // Asking for recovery leaves the PIN token usable, and the right PIN still signs in.
    EXPECT_EQ(describe(co_await submitPin(*platform, pin.token, "246810")), "signed-in demo-a@velna.test");
  });
}

TEST(SignInFlows, RegisterVerifyAndResetPassword) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    // The last name is empty, which namesAllowed accepts; the password's ten characters pass the
    // length check.
    const NewAccount account{" New ", "", " new@velna.test ", "first pass"};
    const Registration registered = co_await registerAccount(*platform, account);
    EXPECT_EQ(registered.outcome, RegistrationOutcome::CheckEmail);
    // Before verification, password sign-in ends in the check-email step rather than a failure.
    EXPECT_EQ(describe(co_await signInWithPassword(*platform, "new@velna.test", "first pass")), "check-email");
    // A missing token is refused before any call.
    EXPECT_EQ(co_await failureOf(verifyEmail(*platform, std::nullopt)), session_texts::kMissingCode);
    const std::string verification = lastLinkToken(f.server);
    co_await verifyEmail(*platform, verification);
    EXPECT_EQ(describe(co_await signInWithPassword(*platform, "new@velna.test", "first pass")),
              "signed-in new@velna.test");

    // An address without an account also completes without an error.
    co_await forgotPassword(*platform, "nobody@velna.test");
    co_await forgotPassword(*platform, "new@velna.test");
    // Reads the most recent mail, so the token belongs to the second request.
    const std::string link = lastLinkToken(f.server);
    // The mismatch is caught before the token is sent.
    EXPECT_EQ(co_await failureOf(resetPassword(*platform, link, "second pass", "second past")),
              session_texts::kPasswordsDiffer);
    co_await resetPassword(*platform, link, "second pass", "second pass");
    // After the reset, the platform's existing session is rejected.
    EXPECT_EQ(co_await failureOf(platform->api().me()), "401 Not signed in.");
    EXPECT_EQ(describe(co_await signInWithPassword(*platform, "new@velna.test", "second pass")),
              "signed-in new@velna.test");
  });
}

TEST(AccountSettings, DevicesListAndSigningOneOut) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    std::optional<std::string> otherToken;
    // A second client for the same account; its token comes from otherToken through the lambda, so
    // it can be filled in after that client signs in.
    ApiClient other(f.server.origin(), [&] { return otherToken; }, std::make_shared<RelayTransport>());
    const Answer otherSignIn = co_await other.passwordLogin("demo-a@velna.test", kPassword, "web");
    otherToken = otherSignIn->at("token").get<std::string>();
    co_await signInWithPassword(*platform, "demo-a@velna.test", kPassword);

    const std::vector<SignedInDevice> devices = co_await signedInDevices(platform->api());
    EXPECT_EQ(devices.size(), 2u);
    // `current` marks the session making the request, so the other one is the one to end.
    const auto elsewhere = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return !d.current; });
    EXPECT_NE(elsewhere, devices.end());
    if (elsewhere == devices.end()) co_return;
    const std::vector<SignedInDevice> left = co_await signOutDevice(platform->api(), elsewhere->id);
    EXPECT_EQ(left.size(), 1u);
    // Only the requesting session remains.
    EXPECT_TRUE(!left.empty() && left.front().current);
    // The ended session's token is now rejected.
    EXPECT_EQ(co_await failureOf(other.me()), "401 Not signed in.");
  });
}

TEST(AccountSettings, PrivacyChangeIsUndoneWhenRefused) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    co_await signInWithPassword(*platform, "demo-a@velna.test", kPassword);
    PrivacySettings privacy = co_await PrivacySettings::load(platform->api());
    EXPECT_EQ(privacy.values().at("groups_add"), "everyone");
    co_await privacy.change(platform->api(), "groups_add", "contacts");
    // Reloading shows that the accepted change was kept by the server.
    EXPECT_EQ((co_await PrivacySettings::load(platform->api())).values().at("groups_add"), "contacts");
    EXPECT_EQ(co_await failureOf(privacy.change(platform->api(), "groups_add", "friends")),
              "400 The value of groups_add is not allowed.");
    // The refused value is not kept locally; the last accepted value remains.
    EXPECT_EQ(privacy.values().at("groups_add"), "contacts");
  });
}

// The provider's page answers with a redirect to the program's callback link.
Task<std::string> callbackLink(Platform& platform, const std::string& authorise) {
  // Keeps the path from "/auth/" on, so the request goes through the platform's API to the same
  // server.
  const std::string path = authorise.substr(authorise.find("/auth/"));
  const TransportResponse page = co_await platform.api().raw("GET", path);
  for (const auto& [name, value] : page.headers) {
    // The redirect target is read from the location header; "" if there is none.
    if (name == "location") co_return value;
  }
  co_return "";
}

TEST(SignInFlows, ProviderCallbackWithAnotherStateOrAnError) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    std::optional<std::string> outcome;
    // Sign-in runs as its own task and records how it ended in `outcome`, while the test feeds it
    // callbacks.
    const auto signIn = [&]() -> Task<void> {
      const std::string provider = "google";
      outcome = co_await failureOf(platform->signInWith(provider));
    };
    spawn(withCaptures(signIn));
    while (f.host.opened.empty()) co_await sleepFor(Milliseconds(1));
    const std::string link = co_await callbackLink(*platform, f.host.opened.back());
    EXPECT_TRUE(link.starts_with("velna://auth/callback?state=")) << link;

    co_await platform->handleDeepLink("velna://auth/callback?state=another&error=access_denied");
    co_await platform->handleDeepLink("velna://auth/callback?state=another&code=c");
    // Both callbacks carry a different state, so they are ignored whether they hold an error or a
    // code.
    EXPECT_FALSE(outcome.has_value());  // still waiting for its own callback
    // The test's own state with an error in place of the code makes that sign-in fail with 400.
    const std::string refused = link.substr(0, link.find("&code=")) + "&error=access_denied";
    co_await platform->handleDeepLink(refused);
    while (!outcome) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(*outcome, "400 " + std::string(session_texts::kSignInFailed));

    outcome.reset();
    f.host.opened.clear();
    spawn(withCaptures(signIn));
    while (f.host.opened.empty()) co_await sleepFor(Milliseconds(1));
    // A fresh attempt opens a fresh page, whose callback link is followed unchanged.
    const std::string granted = co_await callbackLink(*platform, f.host.opened.back());
    co_await platform->handleDeepLink(granted);
    while (!outcome) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(*outcome, "succeeded");
    const Answer me = co_await platform->api().me();
    EXPECT_EQ(me->at("email"), "demo-a@velna.test");
  });
}

// A session provider over the platform whose messenger client starts at once.
struct Session {
  // The folder name includes the process id, and the client factory returns a FakeClient whose
  // gate is already resolved, so startup does not wait.
  explicit Session(Platform& platform)
      : folder(std::filesystem::temp_directory_path() / ("velna-session-flows-" + std::to_string(getpid()))),
        provider(platform, SessionStores{folder, worker.executor()},
                 [](ClientSetup setup) -> Task<std::shared_ptr<SessionClient>> {
                   auto client = std::make_shared<FakeClient>(std::move(setup));
                   client->gate.resolve({});
                   co_return client;
                 }) {}
  ~Session() { std::filesystem::remove_all(folder); }

  Task<void> signIn(Platform& platform) {
    const std::string email = "demo-a@velna.test";
    const std::string password = kPassword;
    const SignInStep step = co_await signInWithPassword(platform, email, password);
    // Hands the signed-in user to the provider, then polls until its state is ready.
    provider.signedIn(step.user);
    while (provider.getState().status != kReady) co_await sleepFor(Milliseconds(1));
  }

  // Members are initialised in this order, and the provider needs both the folder and
  // worker.executor(); they are destroyed in reverse, provider first.
  std::filesystem::path folder;
  WorkerThread worker;
  SessionProvider provider;
};

TEST(SessionWithDevserver, ARevokedSessionSignsOut) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    Session session(*platform);
    co_await session.signIn(*platform);

    std::optional<std::string> otherToken;
    ApiClient other(f.server.origin(), [&] { return otherToken; }, std::make_shared<RelayTransport>());
    const Answer otherSignIn = co_await other.passwordLogin("demo-a@velna.test", kPassword, "web");
    otherToken = otherSignIn->at("token").get<std::string>();
    const std::vector<SignedInDevice> devices = co_await signedInDevices(other);
    // Seen from the other client, the non-current session is the app's.
    const auto desktop = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return !d.current; });
    EXPECT_NE(desktop, devices.end());
    if (desktop == devices.end()) co_return;
    EXPECT_EQ(desktop->description, "Velna app on Linux");
    co_await signOutDevice(other, desktop->id);

    // The app's token is now rejected.
    EXPECT_EQ(co_await failureOf(platform->api().me()), "401 Not signed in.");
    session.provider.restart();  // what a refresh of `me` does
    while (session.provider.getState().status != kSignedOut) co_await sleepFor(Milliseconds(1));
    // Once signed out, the cached "velna.me" preference is gone.
    EXPECT_FALSE(f.host.preferences().get("velna.me").has_value());
  });
}

TEST(AccountSettings, ProfileHandleAndDeletingTheAccount) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    Session session(*platform);
    co_await session.signIn(*platform);
    const ProfileChange taken{"Ada", "", "Demo-B", "demo-a"};
    // This change is refused by the server with 422 and the bad-handle text.
    EXPECT_EQ(co_await failureOf(updateProfile(platform->api(), taken)), "422 " + std::string(session_texts::kBadHandle));
    const ProfileChange fine{" Ada ", " about ", " Ada_1 ", "demo-a"};
    const Json me = co_await updateProfile(platform->api(), fine);
    // The answer shows the name trimmed and the handle trimmed and lowercased.
    EXPECT_EQ(me.at("display_name"), "Ada");
    EXPECT_EQ(me.at("handle"), "ada_1");

    const std::string typed = "delete";
    // Lowercase text does not confirm, so the deletion fails with the generic text.
    EXPECT_EQ(co_await failureOf(deleteAccount(session.provider, platform->api(), typed)), session_texts::kDidNotWork);
    const std::string confirmed = " DELETE ";
    // Blanks around DELETE are accepted; afterwards the provider is signed out and the token is
    // gone.
    co_await deleteAccount(session.provider, platform->api(), confirmed);
    EXPECT_EQ(session.provider.getState().status, kSignedOut);
    EXPECT_FALSE(platform->token().has_value());
    const std::string email = "demo-a@velna.test";
    const std::string password = kPassword;
    const SignInStep gone = co_await signInWithPassword(*platform, email, password);
    // Signing in to the deleted account gets the wrong-password text.
    EXPECT_EQ(describe(gone), "failed " + std::string(session_texts::kWrongPassword));
  });
}

}  // namespace
}  // namespace velna::core
