// Sending direct device messages: through the devserver to a real second
// device, and with a scripted service for claims and chunking.
#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/api/testing/recording_transport.h"
#include "core/crypto/crypto_manager.h"
#include "core/crypto/olm_sessions.h"
#include "core/crypto/signed_key.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using Json = nlohmann::json;

// Signs in through `api`, whose token source reads `token`; the user id.
Task<std::string> signIn(ApiClient& api, std::optional<std::string>& token, std::string email) {
  // The token is stored before returning, so later calls on `api` carry it through the token
  // source lambda.
  const Answer answer = co_await api.passwordLogin(email, "velna-demo-pass", "native");
  token = answer->at("token").get<std::string>();
  co_return answer->at("user").at("id").get<std::string>();
}

// The device's account as its manager stored it.
Task<Account> storedAccount(Database store) {
  // Reads the stored pickle key and account pickle directly, so the test opens bob's account
  // exactly as his manager left it.
  const auto key = co_await store.get("pickle-key");
  const auto pickle = co_await store.get("account");
  co_return Account::unpickle(pickle->get<std::string>(), key->get_binary());
}

// Alice sends two bodies to bob's only device. The test checks that a single claim was made, that
// one session was stored, and that bob can open both messages with one inbound session.
TEST(OlmSendWithDevserver, TwoBodiesForOneDeviceShareOneClaimedSession) {
  initCrypto();
  testing::Devserver devserver;
  testing::TempFolder folder;
  WorkerThread worker;
  std::optional<std::string> senderToken, peerToken;
  ApiClient senderApi(devserver.origin(), [&] { return senderToken; }, std::make_shared<RelayTransport>());
  ApiClient peerApi(devserver.origin(), [&] { return peerToken; }, std::make_shared<RelayTransport>());
  runOnLoop([&]() -> Task<void> {
    const std::string senderId = co_await signIn(senderApi, senderToken, "demo-a@velna.test");
    const std::string peerId = co_await signIn(peerApi, peerToken, "demo-b@velna.test");
    Database senderStore = co_await Database::open(folder.path(), "sender", worker.executor());
    Database peerStore = co_await Database::open(folder.path(), "peer", worker.executor());
    CryptoManager alice(senderApi, senderStore, senderId, {});
    CryptoManager bob(peerApi, peerStore, peerId, {});
    co_await alice.start("", "desktop");
    co_await bob.start("", "desktop");
    const Json devices = co_await alice.devicesOf(peerId);
    VELNA_CO_ASSERT(devices.size() == 1);

    // The first body carries its own "sender_user"; after decryption it must show alice's real
    // user id.
    std::vector<OlmSendItem> items = {{devices[0], {{"type", "m.room_key"}, {"chat_id", "c1"}, {"sender_user", "forged"}}},
                                      {devices[0], {{"type", "key_request"}, {"requests", Json::array()}}}};
    const std::set<std::string> given = co_await alice.olmSend(std::move(items));
    EXPECT_EQ(given, std::set<std::string>{bob.deviceId()});
    EXPECT_EQ((co_await peerApi.myDevice())->at("one_time_key_count"), 49);  // one claim
    EXPECT_EQ((co_await alice.loadOlmSessions(bob.curve25519())).size(), 1u);

    // Bob's to-device page from the start holds exactly the two messages alice sent.
    const Answer page = co_await peerApi.toDevice(0);
    const Json& messages = page->at("messages");
    VELNA_CO_ASSERT(messages.size() == 2);
    Account account = co_await storedAccount(peerStore);
    const Json& first = messages[0].at("content");
    const Json& second = messages[1].at("content");
    EXPECT_EQ(messages[0].at("sender_device_id"), alice.deviceId());
    EXPECT_EQ(first.at("sender_key"), alice.curve25519());
    EXPECT_EQ(first.at("type"), 0);
    EXPECT_EQ(second.at("type"), 0);
    // The first message is a pre-key message (type 0), so bob's stored account can build the
    // inbound session from it and yield its plaintext.
    InboundCreation created = account.createInboundSession(alice.curve25519(), first.at("body").get<std::string>());
    Session session = created.takeSession();
    // The second message is still type 0 from the same outbound session, so it must match the
    // session built from the first.
    EXPECT_TRUE(session.matchesPreKey(alice.curve25519(), second.at("body").get<std::string>()));
    const Json opened = Json::parse(created.plaintext);
    EXPECT_EQ(opened.at("chat_id"), "c1");
    EXPECT_EQ(opened.at("sender_user"), senderId);  // the envelope's fields win
    EXPECT_EQ(opened.at("sender_device"), alice.deviceId());
    EXPECT_EQ(opened.at("sender_ed25519"), alice.ed25519());
    EXPECT_EQ(opened.at("recipient_device"), bob.deviceId());
    EXPECT_EQ(opened.at("recipient_ed25519"), bob.ed25519());
    // Decrypting the second body as type 0 gives the key_request body back, with its own type
    // intact.
    EXPECT_EQ(Json::parse(session.decrypt({0, second.at("body").get<std::string>()})).at("type"), "key_request");
  });
}

// A peer device whose one-time key the scripted service hands out.
struct Peer {
  // Each Peer holds a real account with one generated one-time key, which the scripted claim
  // answer hands out.
  Account account = Account::create();
  Json record;
  std::string signedKey;
  explicit Peer(bool goodSignature) {
    account.generateOneTimeKeys(1);
    const std::string key = account.oneTimeKeys().front().second;
    const IdentityKeys keys = account.identityKeys();
    record = {{"id", goodSignature ? "good" : "bad"}, {"curve25519", keys.curve25519}, {"ed25519", keys.ed25519}};
    const Account stranger = Account::create();
    // With `goodSignature` false, the key is signed by an unrelated account, so verification
    // against the record's Ed25519 key fails.
    signedKey = signedKeyText(goodSignature ? account : stranger, key);
  }
};

TEST(OlmSend, SkipsBadlySignedKeysAndSendsInChunksOfAThousand) {
  initCrypto();
  testing::TempFolder folder;
  WorkerThread worker;
  const Peer good(true), bad(false);
  auto transport = std::make_shared<testing::RecordingTransport>();
  // The scripted service answers the device lookups that `start` makes and the key claim; every
  // other request, including to-device sends, gets an empty 204.
  transport->respond = [&](const TransportRequest& request) {
    if (request.url.ends_with("/api/devices/me")) return testing::answer(200, R"({"device":null})");
    if (request.url.ends_with("/api/devices")) return testing::answer(200, R"({"id":"mine"})");
    if (request.url.ends_with("/api/keys/claim")) {
      return testing::answer(200, Json{{"good", {{"key", good.signedKey}}}, {"bad", {{"key", bad.signedKey}}}}.dump());
    }
    return testing::answer(204, "");
  };
  ApiClient api("http://service.test", {}, transport);
  runOnLoop([&]() -> Task<void> {
    CryptoManager manager(api, co_await Database::open(folder.path(), "db", worker.executor()), "me", {});
    co_await manager.start("", "web");
    // 2500 items for "good" plus one for "bad" make 2501 items. Only the 2500 for "good" are
    // encrypted, giving three to-device requests.
    std::vector<OlmSendItem> items(2500, OlmSendItem{good.record, {{"type", "key_request"}}});
    items.push_back({bad.record, {{"type", "key_request"}}});
    // Clears the requests made during `start`, so only those from olmSend are counted.
    transport->requests.clear();
    const std::set<std::string> given = co_await manager.olmSend(std::move(items));
    EXPECT_EQ(given, std::set<std::string>{"good"});
    std::vector<std::size_t> chunks;
    for (const TransportRequest& request : transport->requests) {
      if (request.url.ends_with("/api/to-device")) chunks.push_back(Json::parse(*request.body).at("messages").size());
    }
    EXPECT_EQ(chunks, (std::vector<std::size_t>{1000, 1000, 500}));
    // The badly signed key is rejected before any session is created, so nothing is stored for
    // that peer.
    EXPECT_TRUE((co_await manager.loadOlmSessions(bad.record.at("curve25519"))).empty());
  });
}

TEST(OlmSessions, KeepFiveMostRecentlyUsedFirst) {
  initCrypto();
  testing::TempFolder folder;
  WorkerThread worker;
  // A 32-byte key filled with one repeated value is enough to pass the pickle key size check.
  const Bytes pickleKey(32, 9);
  runOnLoop([&]() -> Task<void> {
    Database store = co_await Database::open(folder.path(), "db", worker.executor());
    Account self = Account::create();
    Account peer = Account::create();
    peer.generateOneTimeKeys(6);
    const std::string peerKey = peer.identityKeys().curve25519;
    std::vector<std::string> ids;
    std::vector<Session> made;
    // Six one-time keys make six distinct outbound sessions. Each is saved as it is made, so each
    // new one goes first.
    for (const auto& [keyId, oneTimeKey] : peer.oneTimeKeys()) {
      made.push_back(self.createOutboundSession(peerKey, oneTimeKey));
      ids.push_back(made.back().sessionId());
      co_await saveOlmSession(store, pickleKey, peerKey, made.back());
    }
    // Using the oldest kept session again moves it to the front, once.
    co_await saveOlmSession(store, pickleKey, peerKey, made[1]);
    const std::vector<Session> stored = co_await loadOlmSessions(store, pickleKey, peerKey);
    std::vector<std::string> kept;
    for (const Session& session : stored) kept.push_back(session.sessionId());
    // After six saves the list is ids 5, 4, 3, 2, 1; id 0 fell past the fifth place. Saving
    // session 1 again puts it first and drops its older copy, giving 1, 5, 4, 3, 2.
    EXPECT_EQ(kept, (std::vector<std::string>{ids[1], ids[5], ids[4], ids[3], ids[2]}));
  });
}

}  // namespace
}  // namespace velna::core
