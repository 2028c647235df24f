// The composed client keeps the user's spaces current over its realtime
// connection, against the local stand-in service: they are fetched at the
// connection's catch-up, and again when the service says a space changed.
#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/client/connected_client.h"
#include "core/client/testing/test_setup.h"
#include "core/crypto/crypto_module.h"
#include "core/runtime/timers.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

constexpr const char* kPassword = "velna-demo-pass";

// The signed-in user's spaces as the client shows them once `shown` holds
// for them, or as they are when the tries run out.
Task<std::vector<Space>> spacesWhen(ConnectedClient& client, std::function<bool(const std::vector<Space>&)> shown) {
  std::vector<Space> spaces;
  for (int turn = 0; turn < 200; ++turn) {
    spaces = client.messenger().getState()->spaces;
    if (shown(spaces)) break;
    co_await sleepFor(Milliseconds(50));
  }
  co_return spaces;
}

TEST(SpacesOverTheConnection, FetchedAtCatchUpAndAgainWhenASpaceChanges) {
  initCrypto();
  testing::Devserver devserver;
  testing::TempFolder folder;
  WorkerThread worker;
  const auto transport = std::make_shared<RelayTransport>();
  runOnLoop([&]() -> Task<void> {
    ApiClient anonymous(devserver.origin(), [] { return std::optional<std::string>(); }, transport);
    const Answer a = co_await anonymous.passwordLogin("demo-a@velna.test", kPassword, "native");
    const std::string tokenA = a->at("token").get<std::string>();
    ApiClient apiA(devserver.origin(), [tokenA] { return std::optional<std::string>(tokenA); }, transport);
    const Answer made = co_await apiA.createSpace(Json("Choir"), Json(""));
    const std::string spaceId = made->at("id").get<std::string>();

    const Json user = a->at("user");
    Database store = co_await Database::open(folder.path(), "velna-a", worker.executor());
    ClientSetup setup = testing::testSetup(user, tokenA, std::move(store));
    ConnectedClient client(std::move(setup), {devserver.origin(), transport, {}, {}, {}});
    Json started = user;
    co_await client.start(std::move(started));

    const std::vector<Space> caughtUp = co_await spacesWhen(client, [](const std::vector<Space>& s) { return !s.empty(); });
    EXPECT_EQ(caughtUp.size(), 1u);
    if (!caughtUp.empty()) {
      EXPECT_EQ(caughtUp[0].id, spaceId);
      EXPECT_EQ(caughtUp[0].memberCount, 1);
    }

    // Renamed from elsewhere (another device of the user's, say): the
    // service tells the members, and the client fetches the spaces again.
    const Json renamed = {{"name", "Choir II"}};
    co_await apiA.updateSpace(spaceId, renamed);
    const std::vector<Space> afterRename = co_await spacesWhen(
        client, [](const std::vector<Space>& s) { return !s.empty() && s[0].name == "Choir II"; });
    EXPECT_EQ(afterRename.size(), 1u);
    if (!afterRename.empty()) {
      EXPECT_EQ(afterRename[0].name, "Choir II");
    }
    co_await client.finish();
  });
}

}  // namespace
}  // namespace velna::core
