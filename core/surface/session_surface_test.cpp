// The session's surface against the local stand-in service, with a
// messenger client that starts at once.
#include "core/surface/session_surface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/chats/testing/fake_service.h"
#include "core/platform/session_texts.h"
#include "core/platform/testing/memory_platform.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/timers.h"
#include "core/session/testing/fake_session_client.h"
#include "core/store/worker_thread.h"
#include "core/surface/chats_surface.h"
#include "core/surface/media_surface.h"
#include "core/surface/notify_surface.h"
#include "core/surface/spaces_surface.h"
#include "core/surface/workflows_surface.h"

namespace velna::core {
namespace {

using testing::failureOf;
using testing::FakeClient;
using testing::runOnLoop;

// Builds a client factory whose clients have their gate resolved before they are returned, so the
// session never waits on a client starting.
ClientFactory startingAtOnce() {
  return [](ClientSetup setup) -> Task<std::shared_ptr<SessionClient>> {
    auto client = std::make_shared<FakeClient>(std::move(setup));
    client->gate.resolve({});
    co_return client;
  };
}

// Storage for the session: a folder named after the process id, so parallel test processes do not
// share it, and a worker thread for the store. The folder is removed when Stores is destroyed.
struct Stores {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velna-session-surface-" + std::to_string(getpid()));
  WorkerThread worker;
  ~Stores() { std::filesystem::remove_all(folder); }
};

// The session's operations on a surface, over `host`'s platform.
struct SessionOnSurface {
  // Members are destroyed in reverse order: surface first, then session, then platform. The
  // handlers holding raw pointers therefore go before what they point to.
  std::unique_ptr<Platform> platform;
  std::unique_ptr<SessionProvider> session;
  Surface surface{SurfaceSchema::builtIn()};
};

// Opens the platform over the host, then the session on that platform, then defines the session's
// operations. The platform must be open before the provider takes a reference to it.
Task<std::unique_ptr<SessionOnSurface>> openSession(testing::MemoryPlatform& host, Stores& stores) {
  auto opened = std::make_unique<SessionOnSurface>();
  Task<std::unique_ptr<Platform>> platform = Platform::open(host);
  opened->platform = co_await platform;
  opened->session = std::make_unique<SessionProvider>(
      *opened->platform, SessionStores{stores.folder, stores.worker.executor()}, startingAtOnce());
  defineSessionSurface(opened->surface, *opened->platform, *opened->session);
  co_return opened;
}

// A host whose service fails every request at once, as one out of reach.
struct OfflineHost {
  std::shared_ptr<testing::FakeService> service = [] {
    auto unreachable = std::make_shared<testing::FakeService>("me");
    unreachable->offline = true;
    return unreachable;
  }();
  testing::MemoryPlatform host{service, "http://127.0.0.1:9"};
};

TEST(SessionSurface, EverySchemaEntryHasAHandlerAndNoHandlerIsOutsideIt) {
  // A service that never answers would leave the features request running
  // past the test; this one fails at once.
  OfflineHost offline;
  Stores stores;
  runOnLoop([&]() -> Task<void> {
    Task<std::unique_ptr<SessionOnSurface>> opening = openSession(offline.host, stores);
    const auto opened = co_await opening;
    Surface& surface = opened->surface;
    // Each of the other surfaces gets sources that return no client and whose change subscriptions
    // return an empty unsubscriber. That is enough to register their handlers without a signed-in
    // user.
    defineChatsSurface(surface, MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                                                .changes = [](std::function<void()>) { return std::function<void()>(); }});
    defineMediaSurface(surface, MediaSource{.current = [] { return std::shared_ptr<MediaClient>(); },
                                            .changes = [](std::function<void()>) { return std::function<void()>(); }});
    defineWorkflowsSurface(surface,
                           WorkflowsSource{.current = [] { return std::shared_ptr<WorkflowsClient>(); },
                                           .changes = [](std::function<void()>) { return std::function<void()>(); }});
    // One in-memory preferences store is shared by the spaces and notify sources and lives until
    // the coroutine ends.
    Preferences preferences = Preferences::inMemory();
    defineSpacesSurface(surface, SpacesSource{.messenger = MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                                                                           .changes = [](std::function<void()>) { return std::function<void()>(); }},
                                              .current = [] { return std::shared_ptr<Spaces>(); },
                                              .preferences = &preferences});
    defineNotifySurface(surface, NotifySource{.messenger = MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                                                                           .changes = [](std::function<void()>) { return std::function<void()>(); }},
                                              .current = [] { return std::shared_ptr<NotifyWatcher>(); },
                                              .preferences = &preferences});
    // An empty list means every schema entry got a handler across the six define calls.
    EXPECT_EQ(surface.undefined(), std::vector<std::string>{});
    // A name outside the schema is refused with logic_error, for operations and slices alike.
    EXPECT_THROW(surface.define("notInTheSchema", {}), std::logic_error);
    EXPECT_THROW(surface.defineSlice("notInTheSchema", {}), std::logic_error);
  });
}

TEST(SessionSurface, SignInScreensWordAServerOutOfReachAsOneTheUserCanActOn) {
  OfflineHost offline;
  Stores stores;
  runOnLoop([&]() -> Task<void> {
    Task<std::unique_ptr<SessionOnSurface>> opening = openSession(offline.host, stores);
    const auto opened = co_await opening;
    Surface& surface = opened->surface;
    // One call for each sign-in operation that reaches the service; each must fail with the
    // unreachable text rather than a transport error.
    const std::vector<std::pair<std::string, Json>> calls{
        {"signInWithPassword", {{"email", "a@velna.test"}, {"password", "secret pass"}}},
        {"submitSecondFactor", {{"mfaToken", "m"}, {"code", "123456"}}},
        {"startPhoneSignIn", {{"phone", "+15550100000"}}},
        {"registerAccount", {{"firstName", "A"}, {"lastName", ""}, {"email", "a@velna.test"}, {"password", "long enough"}}},
        {"forgotPassword", {{"email", "a@velna.test"}}},
        {"signInWithProvider", {{"provider", "google"}}},
    };
    for (const auto& [op, args] : calls) {
      // failureOf yields the call's failure text. The op name is streamed so that a mismatch says
      // which operation failed.
      Task<std::string> calling = failureOf(surface.call(op, args));
      const std::string failure = co_await calling;
      EXPECT_EQ(failure, session_texts::kUnreachable) << op;
    }
    // The screens' own checks keep their texts.
    Task<std::string> shortCode = failureOf(surface.call("submitPin", Json{{"pinToken", "p"}, {"pin", "12"}}));
    // A two-digit pin fails the screen's own check, so the text is kPinDigits rather than the
    // unreachable text, even though the service is offline.
    const std::string failure = co_await shortCode;
    EXPECT_EQ(failure, session_texts::kPinDigits);
  });
}

// The session's surface against the local stand-in service.
class SessionSurfaceOnDevserver : public ::testing::Test {
 protected:
  // Declared before host, so server is constructed first and server.origin() is ready when host is
  // initialised.
  testing::Devserver server;
  testing::MemoryPlatform host{std::make_shared<RelayTransport>(), server.origin()};
  Stores stores;
};

TEST_F(SessionSurfaceOnDevserver, PasswordSignInLeadsAnUnconfirmedAddressToCheckItsEmail) {
  runOnLoop([&]() -> Task<void> {
    Task<std::unique_ptr<SessionOnSurface>> opening = openSession(host, stores);
    const auto opened = co_await opening;
    Surface& surface = opened->surface;
    // A fresh registration on this service returns check-email, which leaves the address
    // unconfirmed for the first case below.
    Task<Json> registering = surface.call(
        "registerAccount",
        Json{{"firstName", "New"}, {"lastName", ""}, {"email", "new@velna.test"}, {"password", "first pass"}});
    const Json registered = co_await registering;
    EXPECT_EQ(registered, (Json{{"outcome", "check-email"}}));
    const std::string op = "signInWithPassword";
    // Each case pairs its arguments with the exact step expected; the second is a wrong password
    // for a known account.
    const std::vector<std::pair<Json, Json>> cases{
        {{{"email", "new@velna.test"}, {"password", "first pass"}}, {{"step", "check-email"}}},
        {{{"email", "demo-a@velna.test"}, {"password", "not it"}},
         {{"step", "failed"}, {"error", std::string(session_texts::kWrongPassword)}}},
    };
    for (const auto& [args, expected] : cases) {
      Task<Json> signingIn = surface.call(op, args);
      const Json step = co_await signingIn;
      EXPECT_EQ(step, expected);
      // Each step must also fit the built-in schema's result shape for the operation.
      EXPECT_TRUE(SurfaceSchema::builtIn().resultFits(op, step)) << step.dump();
    }
  });
}

TEST_F(SessionSurfaceOnDevserver, SignsInWatchesTheSliceAndSignsOut) {
  runOnLoop([&]() -> Task<void> {
    Task<std::unique_ptr<SessionOnSurface>> opening = openSession(host, stores);
    const auto opened = co_await opening;
    Surface& surface = opened->surface;
    SessionProvider& session = *opened->session;
    // The session is mounted before watching; the test then expects the first value to read
    // signed-out.
    co_await session.mount();

    std::vector<Json> seen;
    // The watch is expected to deliver the current value once, immediately.
    const std::function<void()> stop = surface.watch("session", nullptr, [&](const Json& value) { seen.push_back(value); });
    EXPECT_EQ(seen.size(), 1U);
    // Stops here if nothing arrived, so seen.front() and seen.back() below never read an empty
    // vector.
    if (seen.empty()) co_return;
    EXPECT_EQ(seen.front().at("state"), "signed-out");

    const std::string op = "signInWithPassword";
    // A number given where email text is expected is refused with the surface's wrong-type text.
    Task<std::string> refused = failureOf(surface.call(op, Json{{"email", 1}, {"password", "x"}}));
    const std::string refusal = co_await refused;
    EXPECT_EQ(refusal, "The argument email of signInWithPassword has the wrong type.");

    Task<Json> signingIn = surface.call(op, Json{{"email", "demo-a@velna.test"}, {"password", "velna-demo-pass"}});
    const Json step = co_await signingIn;
    EXPECT_EQ(step.at("step"), "signed-in");
    EXPECT_TRUE(SurfaceSchema::builtIn().resultFits(op, step)) << step.dump();
    while (seen.back().at("state") != "ready") co_await sleepFor(Milliseconds(1));
    // The loop above polls because the slice may pass through other states after the call returns.
    // Once the state is ready, the user is the one who signed in.
    EXPECT_EQ(seen.back().at("user").at("email"), "demo-a@velna.test");
    // Every value the watch delivered, intermediate states included, must fit the schema.
    for (const auto& value : seen) EXPECT_TRUE(SurfaceSchema::builtIn().sliceValueFits("session", value)) << value.dump();
    // Signing in stores the session token among the host's secrets.
    EXPECT_TRUE(host.secrets.contains("session-token"));

    const std::string signOut = "signOut";
    // With keep false, the token is expected to be gone and the host to have reloaded to the
    // sign-in path, as the lines below check.
    Task<Json> signingOut = surface.call(signOut, Json{{"keep", false}});
    const Json signedOut = co_await signingOut;
    EXPECT_EQ(signedOut, nullptr);
    EXPECT_EQ(seen.back().at("state"), "signed-out");
    EXPECT_FALSE(host.secrets.contains("session-token"));
    EXPECT_EQ(host.reloads.back(), "/sign-in");

    stop();
    // The count is recorded before the change, so any value delivered after stop would be noticed.
    const std::size_t before = seen.size();
    session.setMe(Json{{"id", "someone"}});  // a change nobody watches any more
    EXPECT_EQ(seen.size(), before);
  });
}

}  // namespace
}  // namespace velna::core
