// CryptoManager: registration, restart and key top-up against the local
// stand-in service; cache freshness and the self-signing key with a scripted
// transport and a clock the test moves.
#include "core/crypto/crypto_manager.h"

#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/api/testing/recording_transport.h"
#include "core/primitives/random.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using Json = nlohmann::json;

// The password that every devserver account in these tests signs in with.
constexpr const char* kPassword = "velna-demo-pass";

// Counts what goes to the service, so a test can tell that nothing did.
class CountingTransport final : public Transport {
 public:
  // Every fetch is counted, including sign-in and key-count checks made through the same api, so
  // tests compare counts taken before and after a step.
  std::size_t requests = 0;
  Task<TransportResponse> fetch(TransportRequest request) override {
    ++requests;
    co_return co_await inner_.fetch(std::move(request));
  }

 private:
  RelayTransport inner_;
};

// A signed-in client of the devserver and a store of its own.
struct Client {
  // The token provider captures this, so a Client must not move after construction; signIn fills
  // in the token it returns.
  Client(const testing::Devserver& devserver, std::shared_ptr<Transport> transport)
      : api(devserver.origin(), [this] { return token; }, std::move(transport)) {}
  Task<void> signIn(std::string email) {
    const Answer answer = co_await api.passwordLogin(email, kPassword, "native");
    token = answer->at("token").get<std::string>();
    userId = answer->at("user").at("id").get<std::string>();
  }
  Task<Database> openStore(const std::filesystem::path& folder) {
    co_return co_await Database::open(folder, "velna-test", worker.executor());
  }
  Task<std::int64_t> serviceKeyCount() {
    const Answer answer = co_await api.myDevice();
    co_return answer->at("one_time_key_count").get<std::int64_t>();
  }
  std::optional<std::string> token;
  std::string userId;
  ApiClient api;
  WorkerThread worker;
};

std::shared_ptr<CountingTransport> counting() { return std::make_shared<CountingTransport>(); }

TEST(CryptoManagerWithDevserver, RegistersThenRestartsFromTheStoredAccount) {
  initCrypto();
  testing::Devserver devserver;
  testing::TempFolder folder;
  const auto transport = counting();
  Client client(devserver, transport);
  runOnLoop([&]() -> Task<void> {
    co_await client.signIn("demo-a@velna.test");
    Database store = co_await client.openStore(folder.path());

    // An empty PickleKeySource makes the manager keep the pickle key in the store, so the second
    // manager below finds the same key and account.
    CryptoManager first(client.api, store, client.userId, {});
    co_await first.start("Laptop", "desktop");
    EXPECT_FALSE(first.deviceUnconfirmed());
    EXPECT_FALSE(first.deviceId().empty());
    // Registration uploads exactly one batch of 50 one-time keys.
    EXPECT_EQ(co_await client.serviceKeyCount(), 50);
    const Json devices = co_await first.devicesOf(client.userId);
    VELNA_CO_ASSERT(devices.size() == 1);
    EXPECT_EQ(devices[0].at("curve25519"), first.curve25519());
    EXPECT_EQ(devices[0].at("platform"), "desktop");

    // A second start reads everything from the store.
    const std::size_t before = transport->requests;
    // The stored account and device id are enough to start, so the request count must not change.
    CryptoManager second(client.api, store, client.userId, {});
    co_await second.start("Laptop", "desktop");
    EXPECT_EQ(transport->requests, before);
    EXPECT_TRUE(second.deviceUnconfirmed());
    EXPECT_EQ(second.deviceId(), first.deviceId());
    EXPECT_EQ(second.curve25519(), first.curve25519());
    EXPECT_EQ(second.ed25519(), first.ed25519());
    // confirmDevice reaches the service and finds the same curve25519, so the id is kept. With 50
    // keys on the service, which is not below 25, no batch is uploaded.
    EXPECT_TRUE(co_await second.confirmDevice());
    EXPECT_FALSE(second.deviceUnconfirmed());
    EXPECT_EQ(co_await client.serviceKeyCount(), 50);  // 50 left: no new batch
  });
}

TEST(CryptoManagerWithDevserver, TopsUpBelowHalfABatch) {
  initCrypto();
  testing::Devserver devserver;
  const struct {
    int claimed;
    std::int64_t afterTopUp;
  } cases[] = {{25, 25}, {26, 24 + 50}};
  for (const auto& c : cases) {
    testing::TempFolder folder;
    Client device(devserver, counting());
    Client peer(devserver, counting());
    runOnLoop([&]() -> Task<void> {
      co_await device.signIn("demo-a@velna.test");
      co_await peer.signIn("demo-b@velna.test");
      CryptoManager manager(device.api, co_await device.openStore(folder.path()), device.userId, {});
      co_await manager.start("", "web");
      for (int i = 0; i < c.claimed; ++i) {
        Json ids = Json::array({manager.deviceId()});
        co_await peer.api.claimKeys(ids);
      }
      co_await manager.topUp();
      EXPECT_EQ(co_await device.serviceKeyCount(), c.afterTopUp) << c.claimed << " claimed";
    });
  }
}

TEST(CryptoManagerWithDevserver, RegistersTheSameAccountAgainWhenTheServiceKnowsOtherKeys) {
  initCrypto();
  testing::Devserver devserver;
  testing::TempFolder folder;
  Client client(devserver, counting());
  runOnLoop([&]() -> Task<void> {
    co_await client.signIn("demo-a@velna.test");
    Database store = co_await client.openStore(folder.path());
    CryptoManager first(client.api, store, client.userId, {});
    co_await first.start("Laptop", "desktop");

    // The session's device is replaced by one with other keys.
    Account other = Account::create();
    const IdentityKeys keys = other.identityKeys();
    Json body = {{"name", "Other"}, {"platform", "web"}, {"curve25519", keys.curve25519}, {"ed25519", keys.ed25519},
                 {"one_time_keys", Json::object()}, {"fallback_key", nullptr}};
    co_await client.api.registerDevice(body);

    CryptoManager second(client.api, store, client.userId, {});
    co_await second.start("Laptop", "desktop");
    // confirmLocked sees the mismatch and registers the stored account again: a new device id, but
    // the same identity keys.
    EXPECT_TRUE(co_await second.confirmDevice());
    EXPECT_NE(second.deviceId(), first.deviceId());
    EXPECT_EQ(second.curve25519(), first.curve25519());
    const Answer mine = co_await client.api.myDevice();
    EXPECT_EQ(mine->at("device").at("id"), second.deviceId());
    EXPECT_EQ(mine->at("device").at("curve25519"), first.curve25519());
  });
}

// ---- Without the service ------------------------------------------------------

// A clock the test moves by hand.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  CacheClock clock() {
    // The returned clock reads now through this, so advancing now moves every cache that uses it.
    return [this] { return now; };
  }
};

// Answers device lists with a number that grows with every request.
std::shared_ptr<testing::RecordingTransport> deviceLists() {
  auto transport = std::make_shared<testing::RecordingTransport>();
  transport->respond = [transport = transport.get()](const TransportRequest&) {
    // Each answer's id is "d" plus the number of recorded requests, so the first read sees d1 and
    // a test can tell which request a cached list came from.
    return testing::answer(200, Json::array({{{"id", "d" + std::to_string(transport->requests.size())}}}).dump());
  };
  return transport;
}

std::string firstId(const Json& devices) { return devices.at(0).at("id").get<std::string>(); }

TEST(CryptoManager, DeviceListsAreFreshForAMinuteAndStaleForSixHours) {
  initCrypto();
  testing::TempFolder folder;
  WorkerThread worker;
  TestClock time;
  const auto transport = deviceLists();
  ApiClient api("http://service.test", {}, transport);
  runOnLoop([&]() -> Task<void> {
    CryptoManager manager(api, co_await Database::open(folder.path(), "db", worker.executor()), "me", {},
                          {.clock = time.clock()});
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d1");
    // 59 s is still inside the 60 s fresh window, so no second request is made.
    time.now += std::chrono::seconds(59);
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d1");
    EXPECT_EQ(transport->requests.size(), 1u);

    // Stale: the cached answer now, a refresh behind it.
    time.now += std::chrono::minutes(10);
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d1");
    EXPECT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d2");
    EXPECT_EQ(transport->requests.size(), 2u);

    // Too old: the read waits for the service.
    time.now += std::chrono::hours(6);
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d3");

    // A reconnection ages every entry: cached answer, then a refresh.
    manager.revalidateDevices();
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d3");
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d4");

    // force asks the service whatever the entry's age, giving request five.
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2", true)), "d5");
    // devices.changed for u2 forgets its entries, so the next read waits for request six.
    manager.handleRealtimeEvent("devices.changed", {{"user_id", "u2"}});
    EXPECT_EQ(firstId(co_await manager.devicesOf("u2")), "d6");
    EXPECT_EQ(transport->requests.back().url, "http://service.test/api/users/u2/devices");
  });
}

TEST(CryptoManager, ReadyFailsWhileTheServiceCannotBeReached) {
  initCrypto();
  testing::TempFolder folder;
  WorkerThread worker;
  const auto transport = std::make_shared<testing::RecordingTransport>();
  ApiClient api("http://service.test", {}, transport);
  runOnLoop([&]() -> Task<void> {
    Database store = co_await Database::open(folder.path(), "db", worker.executor());
    // A stored account and device id: the start needs no service.
    const SecretBytes pickleKey = randomSecret(32);
    Value account = Account::create().pickle(pickleKey.view());
    co_await store.set("account", account);
    co_await store.set("device-id", "dev-1");
    PickleKeySource source = [&pickleKey]() -> Task<SecretBytes> { co_return SecretBytes::copyOf(pickleKey.view()); };
    CryptoManager manager(api, store, "me", source);
    co_await manager.start("", "web");
    EXPECT_TRUE(manager.deviceUnconfirmed());
    // With a source, loadPickleKey never writes the pickle-key entry.
    EXPECT_FALSE((co_await store.get("pickle-key")).has_value());  // the source's key is not copied

    // From here every request throws TransportError, which confirmLocked turns into false.
    transport->respond = [](const TransportRequest&) -> TransportResponse { throw TransportError("offline"); };
    EXPECT_FALSE(co_await manager.confirmDevice());
    std::string failure;
    try {
      co_await manager.ready();
    } catch (const TransportError& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, kNotReachedText);
  });
}

TEST(CryptoManager, KeepsTheSelfSigningKeySealedAndReadsItOnce) {
  initCrypto();
  testing::TempFolder folder;
  WorkerThread worker;
  const auto transport = std::make_shared<testing::RecordingTransport>();
  transport->respond = [](const TransportRequest& request) {
    // GET answers with no device and no keys, so start registers; any other request, such as
    // registration, answers with the id dev-1.
    if (request.method == "GET") return testing::answer(200, R"({"device":null,"one_time_key_count":0})");
    return testing::answer(200, R"({"id":"dev-1"})");
  };
  ApiClient api("http://service.test", {}, transport);
  runOnLoop([&]() -> Task<void> {
    Database store = co_await Database::open(folder.path(), "db", worker.executor());
    std::string publicKey;
    {
      CryptoManager manager(api, store, "me", {});
      co_await manager.start("", "web");
      // Nothing is stored yet, so there is no key.
      EXPECT_EQ(co_await manager.loadSigningKey(), nullptr);
      SelfSigningKey key = SelfSigningKey::create();
      publicKey = key.publicKey();
      // The manager is destroyed at the end of this block, so the reopened one must read the key
      // from the store.
      co_await manager.saveSigningKey(std::move(key));
    }
    const auto stored = co_await store.get("self-signing-key");
    VELNA_CO_ASSERT(stored && stored->is_string());
    // The stored string must not contain the public key text in the clear.
    EXPECT_EQ(stored->get<std::string>().find(publicKey), std::string::npos);

    CryptoManager reopened(api, store, "me", {});
    co_await reopened.start("", "web");
    const SelfSigningKey* loaded = co_await reopened.loadSigningKey();
    VELNA_CO_ASSERT(loaded != nullptr);
    EXPECT_EQ(loaded->publicKey(), publicKey);

    // A copy that does not open counts as none.
    co_await store.set("self-signing-key", "AAAA");
    CryptoManager damaged(api, store, "me", {});
    co_await damaged.start("", "web");
    EXPECT_EQ(co_await damaged.loadSigningKey(), nullptr);
    // Saving none removes the entry from the store.
    co_await damaged.saveSigningKey(std::nullopt);
    EXPECT_FALSE((co_await store.get("self-signing-key")).has_value());
  });
}

}  // namespace
}  // namespace velna::core
