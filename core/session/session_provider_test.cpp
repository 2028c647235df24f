/*
 * Drives SessionProvider on a real event loop against an in-memory platform, a recording HTTP
 * transport and fake clients, with real databases in a per-test temporary folder. Fixture answers
 * /api/me with meAnswer and every other request with 204, and builds each client through a factory
 * that records it, can hold its start behind a gate and can inject a failure. The tests cover
 * mounting with and without a cache or token, server changes, refreshes and merges, superseded
 * starts, failure and retry, store ownership among merged ids, and the keep-or-delete choices of
 * sign-out.
 */
#include "core/session/session_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/api/testing/recording_transport.h"
#include "core/platform/session_texts.h"
#include "core/platform/testing/memory_platform.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/session/testing/fake_session_client.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::FakeClient;
using testing::MemoryPlatform;
using testing::RecordingTransport;
using testing::runOnLoop;

// Builds a record with an id, a display name taken from it and merged_ids, which pickOwner and
// oldStores read.
Json user(const std::string& id, std::vector<std::string> merged = {}) {
  return Json{{"id", id}, {"display_name", "Name " + id}, {"merged_ids", merged}};
}

struct Fixture {
  Fixture() {
    // The folder name joins the process id and the test name, so concurrent runs and separate
    // tests never share databases; it is wiped before and after each test.
    folder = std::filesystem::temp_directory_path() / ("velna-session-test-" + std::to_string(getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    transport->respond = [this](const TransportRequest& request) {
      if (request.url.ends_with("/api/me")) return meAnswer;
      return answer(204, "");
    };
    // A stored token keeps mount from signing out at once on a native host.
    host.secrets["session-token"] = "tok";
  }
  ~Fixture() { std::filesystem::remove_all(folder); }

  SessionProvider& provider(Platform& platform) {
    // Each client copies the fixture's settings at the moment it is built, so a test sets
    // nextFailure or nextNewDevice before the start it means to affect; with holdStarts the start
    // waits until the test resolves the client's gate.
    session = std::make_unique<SessionProvider>(
        platform, SessionStores{folder, worker.executor()}, [this](ClientSetup setup) -> Task<std::shared_ptr<SessionClient>> {
          auto client = std::make_shared<FakeClient>(std::move(setup));
          client->newDevice = nextNewDevice;
          if (!holdStarts) client->gate.resolve({});
          client->failure = nextFailure;
          clients.push_back(client);
          co_return client;
        });
    return *session;
  }

  // Lets a superseded start that still waits on the store worker see that it
  // is no longer current before the loop ends: the worker runs in order.
  Task<void> drain() {
    for (int i = 0; i < 3; ++i) co_await Database::exists(folder, "velna-drain", worker.executor());
  }

  std::filesystem::path folder;
  WorkerThread worker;
  std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
  MemoryPlatform host{transport, "https://api.velna.chat", {"http://localhost:*", "ws://localhost:*"}};
  TransportResponse meAnswer = answer(200, user("u1").dump());
  // holdStarts keeps new clients waiting on their gate, nextNewDevice makes the next client report
  // a new device, and nextFailure makes its start throw.
  bool holdStarts = false;
  bool nextNewDevice = false;
  std::exception_ptr nextFailure;
  std::vector<std::shared_ptr<FakeClient>> clients;
  std::unique_ptr<SessionProvider> session;
};

// Polls each millisecond until the status is reached; a status that never comes hangs the test.
Task<void> waitFor(const SessionProvider& session, std::string_view status) {
  while (session.getState().status != status) co_await sleepFor(Milliseconds(1));
}

TEST(SessionProvider, WithoutACachedUserTheServiceDecides) {
  struct Case {
    TransportResponse me;
    bool transportFails;
    std::string status;
    std::string error;
  };
  // Success starts a client, a 401 signs out without an error, and both a 500 and a transport
  // failure show the unreachable error.
  const std::vector<Case> cases{
      {answer(200, user("u1").dump()), false, "ready", ""},
      {answer(401, R"({"detail":"Not signed in."})"), false, "signed-out", ""},
      {answer(500, "<html>"), false, "error", std::string(session_texts::kUnreachable)},
      {answer(200), true, "error", std::string(session_texts::kUnreachable)},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.meAnswer = c.me;
    if (c.transportFails) {
      f.transport->respond = [](const TransportRequest&) -> TransportResponse { throw TransportError("down"); };
    }
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      co_await session.mount();
      co_await waitFor(session, c.status);
      EXPECT_EQ(session.getState().error, c.error);
      // A client is expected only in the ready state.
      EXPECT_EQ(session.getState().client != nullptr, c.status == "ready");
      if (c.status == "ready") {
        EXPECT_EQ(f.host.attached, f.clients.front().get());
        EXPECT_EQ(readCachedUser(f.host.preferences().get("velna.me"))->at("id"), "u1");
        // The host's device kind and name reach the client setup, and the store is named after the
        // user id.
        EXPECT_EQ(f.clients.front()->setup.device, "desktop");
        EXPECT_EQ(f.clients.front()->setup.deviceName, "Velna for Linux");
        EXPECT_EQ(f.clients.front()->setup.store.name(), "velna-u1");
      } else {
        EXPECT_THROW(session.client(), std::logic_error);
      }
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, WithoutATokenTheDesktopSignsOutWithoutAskingTheService) {
  // The service is out of reach: a fresh desktop program must still reach
  // the sign-in screen. A browser signs in by cookie, so it still asks.
  for (const HostKind kind : {HostKind::Desktop, HostKind::Browser}) {
    Fixture f;
    f.host.kind_ = kind;
    f.host.secrets.erase("session-token");
    f.host.preferences().set("velna.me", user("u1").dump());  // left by an earlier run
    f.transport->respond = [](const TransportRequest&) -> TransportResponse { throw TransportError("down"); };
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      co_await session.mount();
      if (kind == HostKind::Desktop) {
        EXPECT_EQ(session.getState().status, "signed-out");
        EXPECT_EQ(session.getState().error, "");
        // No request at all shows that mount never called the service.
        EXPECT_TRUE(f.transport->requests.empty());
        EXPECT_TRUE(f.clients.empty());
        // The user cached by an earlier run is cleared too.
        EXPECT_FALSE(f.host.preferences().get("velna.me").has_value());
      } else {
        co_await waitFor(session, "ready");  // the cached user starts; offline keeps it
        EXPECT_EQ(f.transport->requests.size(), 1u);
      }
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, ChangingTheServerEndsWhatRanAgainstTheOldOne) {
  // Runs once after the client is ready and once while its start is still held at the gate.
  for (const bool whileStarting : {false, true}) {
    Fixture f;
    f.holdStarts = whileStarting;
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      session.signedIn(user("u1"));
      if (whileStarting) {
        while (f.clients.empty()) co_await sleepFor(Milliseconds(1));
      } else {
        co_await waitFor(session, "ready");
      }
      co_await platform->setServerOrigin("http://localhost:8470");
      // By the time setServerOrigin returns, the provider has already dropped the client, cleared
      // the cache and shown signed-out.
      EXPECT_EQ(session.getState().status, "signed-out");
      EXPECT_FALSE(session.getState().me.has_value());
      EXPECT_EQ(f.host.attached, nullptr);
      EXPECT_FALSE(f.host.preferences().get("velna.me").has_value());
      // A start held up by the old server stops its client once it returns.
      if (whileStarting) f.clients[0]->gate.resolve({});
      co_await f.drain();
      // The held start resumes, finds its generation stale and stops the client it made.
      EXPECT_TRUE(f.clients[0]->stopped);
      EXPECT_EQ(session.getState().status, "signed-out");

      // Signing in to the new server starts a client that talks to it.
      session.signedIn(user("u2"));
      while (f.clients.size() < 2) co_await sleepFor(Milliseconds(1));
      f.clients[1]->gate.resolve({});
      co_await waitFor(session, "ready");
      // The new client's socket URL follows the new origin, so client options are read after the
      // change.
      EXPECT_EQ(f.clients[1]->setup.options.socketUrl, "ws://localhost:8470/socket.io");
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, TheServiceSayingTheUserChangedRefreshesTheSessionAndTheClient) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    auto& session = f.provider(*platform);
    session.signedIn(user("u1"));
    co_await waitFor(session, "ready");
    Json renamed = user("u1");
    renamed["display_name"] = "Renamed";
    f.meAnswer = answer(200, renamed.dump());
    // refresh runs in the background, so the test polls me() until the new name shows.
    session.refresh();
    while (session.me().at("display_name") != "Renamed") co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(f.clients[0]->me, renamed);
    EXPECT_EQ(readCachedUser(f.host.preferences().get("velna.me"))->at("display_name"), "Renamed");
    // A record of someone else is no change of this user's.
    session.setMe(user("u7"));
    EXPECT_EQ(f.clients[0]->me, renamed);
    co_await f.drain();
  });
}

TEST(SessionProvider, ACachedUserStartsAtOnceAndTheServiceAnswerCorrectsIt) {
  struct Case {
    TransportResponse me;
    std::string status;
    std::string userAfter;  // empty: signed out, cache cleared
    std::size_t clients;
  };
  // The same id with a merged id updates me, a different id restarts for u2, a 401 signs out and
  // clears the cache, and a 503 keeps the cached user.
  const std::vector<Case> cases{
      {answer(200, user("u1", {"x"}).dump()), "ready", "u1", 1},
      {answer(200, user("u2").dump()), "ready", "u2", 1},
      {answer(401, "{}"), "signed-out", "", 0},
      {answer(503, "{}"), "ready", "u1", 1},  // offline: keep the cached user
  };
  for (const auto& c : cases) {
    Fixture f;
    f.meAnswer = c.me;
    f.host.preferences().set("velna.me", user("u1").dump());
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      co_await session.mount();
      if (!c.userAfter.empty()) {
        // Waits for both ready and the expected id, since for u2 the state may pass through ready
        // for u1 first.
        while (session.getState().status != "ready" || session.me().at("id") != c.userAfter) {
          co_await sleepFor(Milliseconds(1));
        }
      }
      co_await waitFor(session, c.status);
      const auto cached = readCachedUser(f.host.preferences().get("velna.me"));
      EXPECT_EQ(cached ? cached->at("id").get<std::string>() : "", c.userAfter);
      std::size_t running = 0;
      // Counts clients not stopped: when the user changes, the replaced u1 client must be stopped,
      // leaving one.
      for (const auto& client : f.clients) running += client->stopped ? 0 : 1;
      EXPECT_EQ(running, c.clients);
      // The cache holds the service's fresh record, not the seeded one, which had no merged ids.
      if (c.userAfter == "u1" && c.me.status == 200) {
        EXPECT_EQ(cached->at("merged_ids"), Json::array({"x"}));
      }
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, StartsForTheSameUserAreOneAndSupersededStartsStopTheirClient) {
  Fixture f;
  f.holdStarts = true;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    auto& session = f.provider(*platform);
    // Two sign-ins for a make one start; the later one for b supersedes it.
    session.signedIn(user("a"));
    session.signedIn(user("a"));
    while (f.clients.empty()) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(session.getState().status, "starting");
    EXPECT_EQ(session.me().at("id"), "a");
    session.signedIn(user("b"));
    while (f.clients.size() < 2) co_await sleepFor(Milliseconds(1));
    // Releasing a's gate after b has begun lets a's start see that it is stale and stop its
    // client.
    f.clients[0]->gate.resolve({});
    f.clients[1]->gate.resolve({});
    co_await waitFor(session, "ready");
    while (!f.clients[0]->stopped) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(f.clients.size(), 2u);
    EXPECT_FALSE(f.clients[1]->stopped);
    EXPECT_EQ(session.me().at("id"), "b");
    EXPECT_EQ(&session.client(), f.clients[1].get());
    co_await f.drain();
  });
}

TEST(SessionProvider, AFailedStartShowsItsErrorOrSignsOut) {
  for (const bool unauthorized : {false, true}) {
    Fixture f;
    f.nextFailure = unauthorized ? std::make_exception_ptr(ApiError(401, "x", std::nullopt, false, std::nullopt))
                                 : std::make_exception_ptr(TransportError("down"));
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      session.signedIn(user("u1"));
      co_await waitFor(session, unauthorized ? "signed-out" : "error");
      // The failed client is stopped in both cases.
      EXPECT_TRUE(f.clients.front()->stopped);
      if (!unauthorized) {
        EXPECT_EQ(session.getState().error, session_texts::kUnreachable);
        f.nextFailure = nullptr;
        // With the failure cleared, retry starts the same user again through a second client.
        session.retry();
        co_await waitFor(session, "ready");
        EXPECT_EQ(f.clients.size(), 2u);
      }
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, FirstRunAndTheStoreOwnerAmongMergedIds) {
  Fixture f;
  f.nextNewDevice = true;
  runOnLoop([&]() -> Task<void> {
    // Databases of two merged accounts already on this device.
    for (const char* id : {"old1", "old2"}) {
      auto db = co_await Database::open(f.folder, Database::nameFor(id), f.worker.executor());
      co_await db.set("account", Value(std::string("x")));
    }
    f.host.secrets["pickle-key:old2"] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    auto platform = co_await Platform::open(f.host);
    auto& session = f.provider(*platform);
    session.signedIn(user("u1", {"old1", "old2"}));
    co_await waitFor(session, "ready");
    // firstRun is set through the onNewDevice callback that the fake client calls.
    EXPECT_TRUE(session.getState().firstRun);
    const ClientSetup& setup = f.clients.front()->setup;
    // old1 is the first merged id with a store, so it becomes the owner and old2 is handed over as
    // an old store with its key.
    EXPECT_EQ(setup.ownerId, "old1");
    EXPECT_EQ(setup.store.name(), "velna-old1");
    EXPECT_EQ(setup.oldStores.size(), 1u);
    if (setup.oldStores.size() != 1) co_return;
    EXPECT_EQ(setup.oldStores[0].userId, "old2");
    EXPECT_EQ(setup.oldStores[0].pickleKey->size(), 32u);
    co_await f.drain();
  });
}

TEST(SessionProvider, AccountMergesAndRejectedTokens) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    auto& session = f.provider(*platform);
    session.signedIn(user("u1"));
    co_await waitFor(session, "ready");
    // A merge into this user refreshes me; into another restarts from the service.
    f.meAnswer = answer(200, user("u1", {"m"}).dump());
    f.clients[0]->merge("u1");
    while (session.me().at("merged_ids").empty()) co_await sleepFor(Milliseconds(1));
    EXPECT_EQ(f.clients.size(), 1u);
    f.meAnswer = answer(200, user("u9").dump());
    f.clients[0]->merge("u9");
    while (f.clients.size() < 2 || session.getState().status != "ready") co_await sleepFor(Milliseconds(1));
    EXPECT_TRUE(f.clients[0]->stopped);
    EXPECT_EQ(session.me().at("id"), "u9");
    // A 401 reported by the realtime connection signs out.
    session.unauthorized();
    // The sign-out is immediate: status, stopped client, detached adapter and cleared cache are
    // all checked right after the call.
    EXPECT_EQ(session.getState().status, "signed-out");
    EXPECT_TRUE(f.clients[1]->stopped);
    EXPECT_EQ(f.host.attached, nullptr);
    EXPECT_FALSE(f.host.preferences().get("velna.me").has_value());
    co_await f.drain();
  });
}

TEST(SessionProvider, SigningOutKeepsOrDeletesLocalData) {
  enum class Unsent { No, Yes, Unsure };  // Unsure: asking fails
  struct Case {
    HostKind kind;
    bool safely;
    SignOutCheck check;
    Unsent unsent;
    bool keptAfter;
  };
  // Only the browser case that answers safe via backup with nothing unsent deletes; a check via
  // support, unsent messages, a failing unsent query or an unsafe check all keep. A desktop always
  // keeps under signOutSafely, while a plain signOut without keep deletes even there.
  const std::vector<Case> cases{
      {HostKind::Desktop, true, {true, "backup"}, Unsent::No, true},  // the desktop always keeps
      {HostKind::Browser, true, {true, "backup"}, Unsent::No, false},
      {HostKind::Browser, true, {true, "support"}, Unsent::No, true},
      {HostKind::Browser, true, {true, "backup"}, Unsent::Yes, true},
      {HostKind::Browser, true, {true, "backup"}, Unsent::Unsure, true},
      {HostKind::Browser, true, {false, "backup"}, Unsent::No, true},
      {HostKind::Desktop, false, {}, Unsent::No, false},  // signOut({keep: false}), as after deleting the account
  };
  for (const auto& c : cases) {
    Fixture f;
    f.host.kind_ = c.kind;
    // Whether the client was already stopped when the token was revoked.
    std::optional<bool> stoppedAtLogout;
    f.transport->respond = [&](const TransportRequest& request) {
      if (request.url.ends_with("/api/me")) return f.meAnswer;
      // The logout request is the token revocation, so the stopped flag read here is the one the
      // test later expects to be true.
      if (request.url.ends_with("/logout")) stoppedAtLogout = f.clients.at(0)->stopped;
      return answer(204, "");
    };
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(f.host);
      co_await platform->saveToken("tok");
      auto& session = f.provider(*platform);
      session.signedIn(user("u1"));
      co_await waitFor(session, "ready");
      f.clients[0]->check = c.check;
      f.clients[0]->unsent = c.unsent == Unsent::Yes;
      if (c.unsent == Unsent::Unsure) f.clients[0]->unsentFailure = std::make_exception_ptr(StoreError("locked"));
      // Creates u1's pickle key so its removal or survival can be checked afterwards.
      co_await platform->pickleKey("u1");
      if (c.safely) {
        co_await session.signOutSafely();
      } else {
        co_await session.signOut({});
      }
      EXPECT_EQ(session.getState().status, "signed-out");
      EXPECT_TRUE(f.clients[0]->stopped);
      EXPECT_EQ(stoppedAtLogout, std::optional<bool>(true));
      // Every sign-out reloads to the sign-in page exactly once.
      EXPECT_EQ(f.host.reloads, std::vector<std::string>{"/sign-in"});
      EXPECT_EQ(f.host.secrets.count("session-token"), 0u);
      EXPECT_EQ(f.host.secrets.count("pickle-key:u1"), c.keptAfter ? 1u : 0u);
      const auto exists = co_await Database::exists(f.folder, "velna-u1", f.worker.executor());
      EXPECT_EQ(exists, c.keptAfter);
      co_await f.drain();
    });
  }
}

TEST(SessionProvider, DesktopSignOutWithoutKeepingRemovesTheKeysAndStoresOfEveryIdItUsed) {
  // The user's data sits in the store of an account merged into it.
  for (const bool keep : {false, true}) {
    Fixture f;
    runOnLoop([&]() -> Task<void> {
      auto old = co_await Database::open(f.folder, Database::nameFor("old1"), f.worker.executor());
      co_await old.set("account", Value(std::string("x")));
      auto platform = co_await Platform::open(f.host);
      auto& session = f.provider(*platform);
      session.signedIn(user("u1", {"old1"}));
      co_await waitFor(session, "ready");
      // old1 owns the store because u1 has none of its own here.
      EXPECT_EQ(f.clients[0]->setup.ownerId, "old1");
      co_await platform->pickleKey("u1");
      co_await platform->pickleKey("old1");
      SignOutOptions options;
      options.keep = keep;
      co_await session.signOut(options);
      EXPECT_EQ(session.getState().status, "signed-out");
      EXPECT_EQ(f.host.secrets.count("session-token"), 0u);
      for (const char* id : {"u1", "old1"}) {
        // Without keep both u1's key and the owner old1's key go, since signOut adds the owner to
        // the platform's extra ids.
        EXPECT_EQ(f.host.secrets.count(std::string("pickle-key:") + id), keep ? 1u : 0u) << id;
      }
      const auto exists = co_await Database::exists(f.folder, "velna-old1", f.worker.executor());
      EXPECT_EQ(exists, keep);
      co_await f.drain();
    });
  }
}

// A key check that never answers is given up after its time cap and counts
// as not safe: the sign-out goes on and keeps the local data.
TEST(SessionProvider, ASafeSignOutDoesNotWaitForeverForTheKeyCheck) {
  Fixture f;
  f.host.kind_ = HostKind::Browser;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    co_await platform->saveToken("tok");
    auto& session = f.provider(*platform);
    session.signedIn(user("u1"));
    co_await waitFor(session, "ready");
    f.clients[0]->checkGate = Signal();  // held until after the sign-out
    co_await platform->pickleKey("u1");
    co_await session.signOutSafely();
    EXPECT_EQ(session.getState().status, "signed-out");
    // The check that never answered counts as not safe, so the key and the store both stay.
    EXPECT_EQ(f.host.secrets.count("pickle-key:u1"), 1u);
    const auto exists = co_await Database::exists(f.folder, "velna-u1", f.worker.executor());
    EXPECT_TRUE(exists);
    // Releasing the gate afterwards lets the abandoned check finish before the loop ends.
    f.clients[0]->checkGate.resolve({});
    co_await f.drain();
  });
}

TEST(SessionProvider, AFailingSignOutSaysSo) {
  Fixture f;
  runOnLoop([&]() -> Task<void> {
    auto platform = co_await Platform::open(f.host);
    auto& session = f.provider(*platform);
    session.signedIn(user("u1"));
    co_await waitFor(session, "ready");
    // Failing secret storage makes the sign-out throw, which must surface as the fixed text.
    f.host.secretsFail = true;
    try {
      co_await session.signOutSafely();
      ADD_FAILURE() << "signed out";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), session_texts::kCouldNotSignOut);
    }
    co_await f.drain();
  });
}

TEST(SessionProvider, CachedUserNeedsANonEmptyTextId) {
  EXPECT_FALSE(readCachedUser(std::nullopt));
  // Absent text, non-objects, a missing, empty or numeric id, and unparsable text all read as no
  // cached user.
  for (const char* text : {"", "null", "[]", "{}", R"({"id":""})", R"({"id":7})", "{broken"}) {
    EXPECT_FALSE(readCachedUser(std::string(text)).has_value()) << text;
  }
  EXPECT_EQ(readCachedUser(std::string(R"({"id":"u"})"))->at("id"), "u");
}

}  // namespace
}  // namespace velna::core
