// The composed client against the local stand-in service: the session hears
// of a device's first start, and only of the first.
#include "core/client/connected_client.h"

#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/client/testing/test_setup.h"
#include "core/crypto/crypto_module.h"
#include "core/store/sealed_record.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

TEST(ConnectedClientWithDevserver, ReportsANewDeviceOnlyOnItsFirstStart) {
  initCrypto();
  testing::Devserver devserver;
  testing::TempFolder folder;
  WorkerThread worker;
  const auto transport = std::make_shared<RelayTransport>();
  runOnLoop([&]() -> Task<void> {
    ApiClient api(devserver.origin(), [] { return std::optional<std::string>(); }, transport);
    const Answer signedIn = co_await api.passwordLogin("demo-a@velna.test", "velna-demo-pass", "native");
    const std::string token = signedIn->at("token").get<std::string>();
    const Json user = signedIn->at("user");
    std::vector<int> newDeviceCalls;
    // Both runs open the same folder and store name, so the second run finds what the first left
    // there and must not report a new device.
    for (int run = 0; run < 2; ++run) {
      Database store = co_await Database::open(folder.path(), "velna-test", worker.executor());
      int calls = 0;
      // The onNewDevice callback only counts; calls starts at zero in each run, so each entry of
      // newDeviceCalls holds one run's reports.
      ClientSetup setup = testing::testSetup(user, token, std::move(store), [&calls] { ++calls; });
      // There are no sign-out or user-changed callbacks and no media links, so there is no upload
      // spool and media() stays null.
      ConnectedClient client(std::move(setup), {devserver.origin(), transport, {}, {}, {}});
      Json started = user;
      co_await client.start(std::move(started));
      // finish waits for the socket, the messenger's writes and the group keys to close, so the
      // next run reopens the store only after this client is done.
      co_await client.finish();
      newDeviceCalls.push_back(calls);
    }
    EXPECT_EQ(newDeviceCalls, (std::vector<int>{1, 0}));
  });
}

}  // namespace
}  // namespace velna::core
