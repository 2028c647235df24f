// Chat group keys between devices of two users, each device with a store of
// its own, through the local stand-in service.
#include "core/crypto/chat_crypto.h"

#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using Json = nlohmann::json;

// One signed-in device: its service client, store, manager and group keys.
// `restart` drops the manager and group keys and loads them from the store.
class Device {
 public:
  Device(const testing::Devserver& devserver, const std::filesystem::path& folder, std::string name)
      : api_(devserver.origin(), [this] { return token_; }, std::make_shared<RelayTransport>()),
        folder_(folder),
        name_(std::move(name)) {}

  Task<void> signIn(std::string email) {
    const Answer answer = co_await api_.passwordLogin(email, "velna-demo-pass", "native");
    token_ = answer->at("token").get<std::string>();
    userId_ = answer->at("user").at("id").get<std::string>();
    store_.emplace(co_await Database::open(folder_, name_, worker_.executor()));
    co_await start();
  }
  Task<void> restart() {
    co_await keys->close();
    keys.reset();
    manager.reset();
    co_await start();
  }
  Task<void> close() { co_await keys->close(); }

  ApiClient& api() { return api_; }
  const std::string& userId() const { return userId_; }
  std::unique_ptr<CryptoManager> manager;
  std::unique_ptr<ChatCrypto> keys;
  std::vector<std::string> arrived;

 private:
  Task<void> start() {
    manager = std::make_unique<CryptoManager>(api_, *store_, userId_, PickleKeySource{});
    co_await manager->start(name_, "desktop");
    keys = std::make_unique<ChatCrypto>(*manager);
    keys->onKeysArrived([this](const std::vector<std::string>& chats) {
      arrived.insert(arrived.end(), chats.begin(), chats.end());
    });
  }

  std::optional<std::string> token_;
  ApiClient api_;
  std::filesystem::path folder_;
  std::string name_;
  std::string userId_;
  WorkerThread worker_;
  std::optional<Database> store_;
};

Json chatOf(const std::string& id, const std::vector<const Device*>& members) {
  Json list = Json::array();
  for (const Device* member : members) list.push_back({{"user", {{"id", member->userId()}}}});
  return {{"id", id}, {"members", list}};
}

Json textContent(const std::string& text) { return {{"type", "text"}, {"body", text}}; }

// The service's message record as the receiving side reads it.
Json stored(const std::string& id, const std::string& chatId, const Device& sender, const Json& envelope) {
  return {{"id", id},
          {"chat_id", chatId},
          {"sender_id", sender.userId()},
          {"sender_device_id", sender.manager->deviceId()},
          {"envelope", envelope}};
}

// The decrypted text, or the reason it was not.
Task<std::string> read(Device& device, const Json& message) {
  const DecryptOutcome outcome = co_await device.keys->decrypt(message);
  co_return outcome.ok ? outcome.content.value("body", "?") : outcome.reason;
}

struct ChatCryptoWithDevserver : ::testing::Test {
  void SetUp() override { initCrypto(); }
  testing::Devserver devserver;
  testing::TempFolder folder;
};

TEST_F(ChatCryptoWithDevserver, SharesWithLateDevicesRecoversMissingKeysAndSurvivesRestarts) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  Device bobPhone(devserver, folder.path(), "bob-phone");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json chat = chatOf("chat-1", {&alice, &bob});
    const Json first = stored("m1", "chat-1", alice, co_await alice.keys->encrypt(chat, textContent("hello")));
    EXPECT_EQ(first.at("envelope").at("alg"), "m.megolm.v1.aes-sha2");
    EXPECT_EQ(co_await read(alice, first), "hello");  // its own message, at once
    EXPECT_EQ(co_await bob.keys->processToDevice(), std::vector<std::string>{"chat-1"});
    EXPECT_EQ(bob.arrived, std::vector<std::string>{"chat-1"});
    EXPECT_EQ(co_await read(bob, first), "hello");

    // A key sent before bob's phone existed never reached it: it asks bob's
    // laptop, which forwards the key.
    const Json early = stored("m2", "chat-2", alice,
                              co_await alice.keys->encrypt(chatOf("chat-2", {&alice, &bob}), textContent("early")));
    co_await bobPhone.signIn("demo-b@velna.test");
    EXPECT_EQ(co_await read(bobPhone, early), "missing_key");
    EXPECT_EQ(co_await bobPhone.keys->waitingFor(), std::vector<std::string>{early.at("envelope").at("session_id")});
    EXPECT_EQ(co_await bobPhone.keys->requestKeys(true), 1u);
    co_await bob.keys->processToDevice();
    EXPECT_EQ(co_await bobPhone.keys->processToDevice(), std::vector<std::string>{"chat-2"});
    EXPECT_EQ(co_await read(bobPhone, early), "early");
    EXPECT_TRUE(co_await bobPhone.keys->receivedHistory());
    EXPECT_TRUE((co_await bobPhone.keys->waitingFor()).empty());

    // The phone joins the running session of chat-1 from the next message on.
    bobPhone.manager->forgetDevices();
    alice.keys->forgetDevices();
    const Json second = stored("m3", "chat-1", alice, co_await alice.keys->encrypt(chat, textContent("again")));
    EXPECT_EQ(second.at("envelope").at("session_id"), first.at("envelope").at("session_id"));
    co_await bobPhone.keys->processToDevice();
    EXPECT_EQ(co_await read(bobPhone, second), "again");
    EXPECT_EQ(co_await read(bobPhone, first), "invalid");  // before the index it was given

    // Everyone restarts from their stores; sessions carry on in both directions.
    co_await alice.restart();
    co_await bob.restart();
    co_await bobPhone.restart();
    const Json third = stored("m4", "chat-1", alice, co_await alice.keys->encrypt(chat, textContent("after")));
    EXPECT_EQ(third.at("envelope").at("session_id"), first.at("envelope").at("session_id"));
    EXPECT_EQ(co_await read(bob, third), "after");
    EXPECT_EQ(co_await read(bobPhone, third), "after");
    const Json reply = stored("m5", "chat-1", bob, co_await bob.keys->encrypt(chat, textContent("reply")));
    EXPECT_EQ(co_await alice.keys->processToDevice(), std::vector<std::string>{"chat-1"});
    EXPECT_EQ(co_await read(alice, reply), "reply");
    co_await alice.close();
    co_await bob.close();
    co_await bobPhone.close();
  });
}

TEST_F(ChatCryptoWithDevserver, RotationReplaysAndTamperingAreRefused) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json envelope = co_await alice.keys->encrypt(chatOf("c", {&alice, &bob}), textContent("one"));
    co_await bob.keys->processToDevice();
    const Json message = stored("m1", "c", alice, envelope);
    EXPECT_EQ(co_await read(bob, message), "one");
    EXPECT_EQ(co_await read(bob, message), "one");  // the same message again
    EXPECT_EQ(co_await read(bob, stored("m1-copy", "c", alice, envelope)), "replay");

    Json tampered = envelope;
    std::string& ciphertext = tampered["ciphertext"].get_ref<std::string&>();
    ciphertext[ciphertext.size() / 2] = ciphertext[ciphertext.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_EQ(co_await read(bob, stored("m2", "c", alice, tampered)), "invalid");
    Json impostor = stored("m3", "c", alice, envelope);
    impostor["sender_device_id"] = "another-device";
    EXPECT_EQ(co_await read(bob, impostor), "invalid");
    EXPECT_EQ(co_await read(bob, stored("m4", "c", alice, Json())), "deleted");
    const Json unusable = co_await alice.keys->encrypt(chatOf("c", {&alice, &bob}), Json{{"type", "nonsense"}});
    EXPECT_EQ(co_await read(bob, stored("m6", "c", alice, unusable)), "malformed");

    // Bob is removed: after rotation the next message is under a key he never gets.
    co_await alice.keys->rotate("c");
    const Json later = co_await alice.keys->encrypt(chatOf("c", {&alice}), textContent("private"));
    EXPECT_NE(later.at("session_id"), envelope.at("session_id"));
    EXPECT_TRUE((co_await bob.keys->processToDevice()).empty());
    EXPECT_EQ(co_await read(bob, stored("m5", "c", alice, later)), "missing_key");
    co_await alice.close();
    co_await bob.close();
  });
}

TEST_F(ChatCryptoWithDevserver, FallsBackToTheFallbackKeyWhenOneTimeKeysRunOut) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json ids = Json::array({bob.manager->deviceId()});
    for (std::uint32_t i = 0; i < kOneTimeKeyBatch; ++i) co_await alice.api().claimKeys(ids);
    EXPECT_EQ((co_await bob.api().myDevice())->at("one_time_key_count"), 0);

    const Json envelope = co_await alice.keys->encrypt(chatOf("c", {&alice, &bob}), textContent("fallback"));
    EXPECT_EQ(co_await bob.keys->processToDevice(), std::vector<std::string>{"c"});
    EXPECT_EQ(co_await read(bob, stored("m1", "c", alice, envelope)), "fallback");
    // Reading the mailbox tops the one-time keys up again.
    EXPECT_EQ((co_await bob.api().myDevice())->at("one_time_key_count"), kOneTimeKeyBatch);
    co_await alice.close();
    co_await bob.close();
  });
}

}  // namespace
}  // namespace velna::core
