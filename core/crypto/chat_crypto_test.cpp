// Chat group keys between devices of two users, each device with a store of
// its own, through the local stand-in service.
#include "core/crypto/chat_crypto.h"

#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/runtime/timers.h"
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
  // The client reads token_ through the lambda on each call, so the token set by signIn is used
  // without rebuilding the client.
  Device(const testing::Devserver& devserver, const std::filesystem::path& folder, std::string name)
      : api_(devserver.origin(), [this] { return token_; }, std::make_shared<RelayTransport>()),
        folder_(folder),
        name_(std::move(name)) {}

  // The order matters: the token and user id come from the login answer, then the store opens, and
  // start() needs all three.
  Task<void> signIn(std::string email) {
    const Answer answer = co_await api_.passwordLogin(email, "velna-demo-pass", "native");
    token_ = answer->at("token").get<std::string>();
    userId_ = answer->at("user").at("id").get<std::string>();
    store_.emplace(co_await Database::open(folder_, name_, worker_.executor()));
    co_await start();
  }
  // The keys are closed first so that no timer round runs while the manager and keys are
  // destroyed. The store and service client stay, so the new manager and keys hold only what was
  // persisted.
  Task<void> restart() {
    co_await keys->close();
    keys.reset();
    manager.reset();
    co_await start();
  }
  // Only the keys are closed; this is done before each test ends so that no pending request round
  // outlives the device.
  Task<void> close() { co_await keys->close(); }

  ApiClient& api() { return api_; }
  const std::string& userId() const { return userId_; }
  std::unique_ptr<CryptoManager> manager;
  std::unique_ptr<ChatCrypto> keys;
  // Set before signIn; start() passes these options to each ChatCrypto it builds, including after
  // restarts.
  ChatCryptoOptions options;
  // Chat ids from the keys-arrived callback, in arrival order. The list is never cleared, so it
  // spans restarts.
  std::vector<std::string> arrived;

 private:
  Task<void> start() {
    // Built on the same store at every start, so a restart reads back what the previous manager
    // wrote.
    manager = std::make_unique<CryptoManager>(api_, *store_, userId_, PickleKeySource{});
    co_await manager->start(name_, "desktop");
    keys = std::make_unique<ChatCrypto>(*manager, options);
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

// The chat record used for encryption: an id, plus members given by user id only.
Json chatOf(const std::string& id, const std::vector<const Device*>& members) {
  Json list = Json::array();
  for (const Device* member : members) list.push_back({{"user", {{"id", member->userId()}}}});
  return {{"id", id}, {"members", list}};
}

Json textContent(const std::string& text) { return {{"type", "text"}, {"body", text}}; }

// The service's message record as the receiving side reads it.
Json stored(const std::string& id, const std::string& chatId, const Device& sender, const Json& envelope) {
  // The sender's user and device ids travel beside the envelope; the impostor case below shows
  // that a wrong device id makes the message read as invalid.
  return {{"id", id},
          {"chat_id", chatId},
          {"sender_id", sender.userId()},
          {"sender_device_id", sender.manager->deviceId()},
          {"envelope", envelope}};
}

// The decrypted text, or the reason it was not.
Task<std::string> read(Device& device, Json message) {
  // Outcomes that are not decrypted become their problem name, so tests compare strings such as
  // "missing_key". Decrypted content that is not text reads as "?".
  const DecryptOutcome outcome = co_await device.keys->decrypt(message);
  if (outcome.kind != DecryptKind::Decrypted) co_return std::string(problemName(outcome.kind));
  const auto* text = std::get_if<TextContent>(&*outcome.content);
  co_return text ? text->body : "?";
}

// The stored record of a message `from` sends to the chat.
Task<Json> send(Device& from, std::string id, Json chat, Json content) {
  const Json envelope = co_await from.keys->encrypt(chat, content);
  co_return stored(id, chat.at("id"), from, envelope);
}

using Ids = std::vector<std::string>;

struct ChatCryptoWithDevserver : ::testing::Test {
  // initCrypto runs before each test. Each test gets its own service and temp folder, where every
  // Device opens a store under its own name.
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
    const Json first = co_await send(alice, "m1", chat, textContent("hello"));
    EXPECT_EQ(first.at("envelope").at("alg"), "m.megolm.v1.aes-sha2");
    std::string text = co_await read(alice, first);
    EXPECT_EQ(text, "hello");  // its own message, at once
    // processToDevice returns the chats whose keys arrived in this pass, and the callback saw the
    // same list.
    Ids chats = co_await bob.keys->processToDevice();
    EXPECT_EQ(chats, Ids{"chat-1"});
    EXPECT_EQ(bob.arrived, Ids{"chat-1"});
    text = co_await read(bob, first);
    EXPECT_EQ(text, "hello");

    // A key sent before bob's phone existed never reached it: it asks bob's
    // laptop, which forwards the key.
    const Json secondChat = chatOf("chat-2", {&alice, &bob});
    const Json early = co_await send(alice, "m2", secondChat, textContent("early"));
    // The phone signs in after m2's key was sent, so only bob's laptop received that key.
    co_await bobPhone.signIn("demo-b@velna.test");
    text = co_await read(bobPhone, early);
    EXPECT_EQ(text, "missing_key");
    Ids waiting = co_await bobPhone.keys->waitingFor();
    // The failed read put the session on the phone's wanted list.
    EXPECT_EQ(waiting, Ids{early.at("envelope").at("session_id")});
    // The request round starts on its own shortly after the miss.
    chats.clear();
    // Polls for up to 400 turns of 50 ms. Bob's laptop must read the request and forward the key,
    // then the phone must read the forward.
    for (int turn = 0; turn < 400 && chats.empty(); ++turn) {
      co_await sleepFor(Milliseconds(50));
      co_await bob.keys->processToDevice();
      chats = co_await bobPhone.keys->processToDevice();
    }
    EXPECT_EQ(chats, Ids{"chat-2"});
    text = co_await read(bobPhone, early);
    EXPECT_EQ(text, "early");
    const bool history = co_await bobPhone.keys->receivedHistory();
    EXPECT_TRUE(history);
    // Once its key is found, the session leaves the wanted list.
    waiting = co_await bobPhone.keys->waitingFor();
    EXPECT_TRUE(waiting.empty());

    // The phone joins the running session of chat-1 from the next message on.
    alice.keys->forgetDevices();
    const Json second = co_await send(alice, "m3", chat, textContent("again"));
    // The same session id shows the running session was shared on to the phone rather than
    // replaced.
    EXPECT_EQ(second.at("envelope").at("session_id"), first.at("envelope").at("session_id"));
    co_await bobPhone.keys->processToDevice();
    text = co_await read(bobPhone, second);
    EXPECT_EQ(text, "again");
    text = co_await read(bobPhone, first);
    EXPECT_EQ(text, "invalid");  // before the index it was given

    // Everyone restarts from their stores; sessions carry on in both directions.
    co_await alice.restart();
    co_await bob.restart();
    co_await bobPhone.restart();
    const Json third = co_await send(alice, "m4", chat, textContent("after"));
    EXPECT_EQ(third.at("envelope").at("session_id"), first.at("envelope").at("session_id"));
    text = co_await read(bob, third);
    EXPECT_EQ(text, "after");
    text = co_await read(bobPhone, third);
    EXPECT_EQ(text, "after");
    const Json reply = co_await send(bob, "m5", chat, textContent("reply"));
    // Bob's reply goes out under bob's own session, so alice must read her to-device messages
    // before she can decrypt it.
    chats = co_await alice.keys->processToDevice();
    EXPECT_EQ(chats, Ids{"chat-1"});
    text = co_await read(alice, reply);
    EXPECT_EQ(text, "reply");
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
    const Json both = chatOf("c", {&alice, &bob});
    const Json message = co_await send(alice, "m1", both, textContent("one"));
    co_await bob.keys->processToDevice();
    const Json& envelope = message.at("envelope");
    Json replayed = message;
    replayed["id"] = "m1-copy";
    Json tampered = message;
    std::string& ciphertext = tampered["envelope"]["ciphertext"].get_ref<std::string&>();
    // Flips the middle character of the ciphertext: 'A' becomes 'B', and any other character
    // becomes 'A'.
    ciphertext[ciphertext.size() / 2] = ciphertext[ciphertext.size() / 2] == 'A' ? 'B' : 'A';
    tampered["id"] = "m2";
    Json impostor = message;
    // The same envelope, now claimed to come from a device that did not send it.
    impostor["sender_device_id"] = "another-device";
    Json deleted = message;
    deleted["deleted"] = true;
    const Json nonsense = {{"type", "nonsense"}};
    // Content of an unknown type still encrypts, but reads back as "malformed".
    const Json unusable = co_await send(alice, "m6", both, nonsense);
    // Reading the same record twice succeeds both times; the same ciphertext under a new message
    // id reads as a replay.
    const std::vector<std::pair<const Json*, std::string>> cases = {
        {&message, "one"},      {&message, "one"},          // the same message twice
        {&replayed, "replay"},  {&tampered, "invalid"},   {&impostor, "invalid"},
        {&deleted, "deleted"},  {&unusable, "malformed"},
    };
    for (const auto& [record, expected] : cases) {
      const std::string text = co_await read(bob, *record);
      EXPECT_EQ(text, expected) << record->at("id");
    }

    // Bob is removed: after rotation the next message is under a key he never gets.
    co_await alice.keys->rotate("c");
    const Json aliceOnly = chatOf("c", {&alice});
    const Json later = co_await send(alice, "m7", aliceOnly, textContent("private"));
    EXPECT_NE(later.at("envelope").at("session_id"), envelope.at("session_id"));
    const Ids chats = co_await bob.keys->processToDevice();
    // Bob is not given the rotated key, so no chat is reported for him.
    EXPECT_TRUE(chats.empty());
    const std::string text = co_await read(bob, later);
    EXPECT_EQ(text, "missing_key");
    co_await alice.close();
    co_await bob.close();
  });
}

TEST_F(ChatCryptoWithDevserver, OneSessionsMessagesReadInAnyOrderAndAgain) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json both = chatOf("c", {&alice, &bob});
    std::vector<Json> messages;
    for (const char* text : {"zero", "one", "two", "three"}) {
      // Ids m0 to m3 match the indexes used in reads below.
      std::string id = "m" + std::to_string(messages.size());
      const Json content = textContent(text);
      Json message = co_await send(alice, std::move(id), both, content);
      messages.push_back(std::move(message));
    }
    co_await bob.keys->processToDevice();
    // Later indexes first, then earlier ones, then repeats, and again after
    // a restart: the held session must not lose the earlier indexes.
    const std::vector<std::pair<std::size_t, std::string>> reads = {
        {3, "three"}, {1, "one"}, {2, "two"}, {0, "zero"}, {3, "three"}, {1, "one"}};
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [index, expected] : reads) {
        const std::string text = co_await read(bob, messages[index]);
        EXPECT_EQ(text, expected) << "pass " << pass << ", message " << index;
      }
      // Restarting after each pass makes the second pass, and the replay check below, work from
      // the stored session.
      co_await bob.restart();
    }
    Json replayed = messages[2];
    replayed["id"] = "m2-copy";
    const std::string text = co_await read(bob, replayed);
    EXPECT_EQ(text, "replay");
    co_await alice.close();
    co_await bob.close();
  });
}

TEST_F(ChatCryptoWithDevserver, AnotherUsersRequestIsAnsweredFromWhereTheyJoined) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  // The hook answers yes for every user and chat, so alice will answer bob's request.
  alice.options.isMember = [](std::string, std::string) -> Task<bool> { co_return true; };
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json aliceOnly = chatOf("c", {&alice});
    const Json both = chatOf("c", {&alice, &bob});
    const Json before = co_await send(alice, "m1", aliceOnly, textContent("before"));
    const Json joined = co_await send(alice, "m2", both, textContent("joined"));
    // Bob's copy of the key is lost on the way.
    co_await bob.api().toDevice(std::int64_t{1} << 40);
    std::string text = co_await read(bob, joined);
    EXPECT_EQ(text, "missing_key");
    // The round is forced so it does not wait for the repeat interval; the one lost key is asked
    // for.
    const std::size_t asked = co_await bob.keys->requestKeys(true);
    EXPECT_EQ(asked, 1u);
    // Alice reads the request and sends the forward; bob then reads it.
    co_await alice.keys->processToDevice();
    const Ids chats = co_await bob.keys->processToDevice();
    EXPECT_EQ(chats, Ids{"c"});
    text = co_await read(bob, joined);
    EXPECT_EQ(text, "joined");
    text = co_await read(bob, before);
    EXPECT_EQ(text, "invalid");  // the answer starts where bob was given the key
    co_await alice.close();
    co_await bob.close();
  });
}

// Without a membership hook the service's chat record decides: bob is in
// alice's direct chat with him but not in her group, although both keys
// were once shared with him.
TEST_F(ChatCryptoWithDevserver, AnotherUsersRequestIsAnsweredOnlyWhileInTheServicesChat) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Answer direct = co_await alice.api().createDirect(bob.userId());
    const Json nobody = Json::array();
    const Answer group = co_await alice.api().createGroup("Notes", nobody);
    // Ids come from the service: the direct chat has bob, while the group was created with no
    // other members.
    const std::vector<std::pair<std::string, std::string>> cases = {{direct->at("id"), "answered"},
                                                                     {group->at("id"), "missing_key"}};
    std::vector<Json> messages;
    for (const auto& [chatId, expected] : cases) {
      const Json chat = chatOf(chatId, {&alice, &bob});
      const Json content = textContent("answered");
      std::string id = "m-" + chatId;
      Json message = co_await send(alice, std::move(id), chat, content);
      messages.push_back(std::move(message));
    }
    // Bob's copies of both keys are lost on the way.
    co_await bob.api().toDevice(std::int64_t{1} << 40);
    for (const Json& message : messages) {
      const std::string text = co_await read(bob, message);
      EXPECT_EQ(text, "missing_key");
    }
    const std::size_t asked = co_await bob.keys->requestKeys(true);
    // Both lost keys are asked for in one forced round; only the direct chat's key is answered.
    EXPECT_EQ(asked, 2u);
    co_await alice.keys->processToDevice();
    co_await bob.keys->processToDevice();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string text = co_await read(bob, messages[i]);
      EXPECT_EQ(text, cases[i].second) << "case " << i;
    }
    co_await alice.close();
    co_await bob.close();
  });
}

TEST_F(ChatCryptoWithDevserver, NewOwnDevicesAreGivenTheHistoryOnce) {
  Device alice(devserver, folder.path(), "alice");
  Device aliceTablet(devserver, folder.path(), "alice-tablet");
  std::vector<Json> hooked;
  // The hook receives each notification key record as alice creates sessions.
  alice.options.onNotificationKey = [&](const Json& record) { hooked.push_back(record); };
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    const Json solo = chatOf("notes", {&alice});
    const Json message = co_await send(alice, "m1", solo, textContent("old note"));
    // Sending one message to a new chat makes exactly one record.
    VELNA_CO_ASSERT(hooked.size() == 1u);
    EXPECT_EQ(hooked[0].at("session_id"), message.at("envelope").at("session_id"));
    EXPECT_FALSE(hooked[0].at("key").get<std::string>().empty());
    const std::vector<Json> records = co_await alice.keys->notificationKeys();
    EXPECT_EQ(records, hooked);

    co_await aliceTablet.signIn("demo-a@velna.test");
    alice.keys->forgetDevices();
    // The tablet is the only trusted own device created after alice's, so on this first run it
    // alone is new.
    std::size_t given = co_await alice.keys->shareWithNewOwnDevices();
    EXPECT_EQ(given, 1u);
    // The tablet is now in the stored record, so a second call gives history to nobody.
    given = co_await alice.keys->shareWithNewOwnDevices();
    EXPECT_EQ(given, 0u);
    const Ids chats = co_await aliceTablet.keys->processToDevice();
    EXPECT_EQ(chats, Ids{"notes"});
    const std::string text = co_await read(aliceTablet, message);
    EXPECT_EQ(text, "old note");
    co_await alice.close();
    co_await aliceTablet.close();
  });
}

TEST_F(ChatCryptoWithDevserver, FallsBackToTheFallbackKeyWhenOneTimeKeysRunOut) {
  Device alice(devserver, folder.path(), "alice");
  Device bob(devserver, folder.path(), "bob");
  runOnLoop([&]() -> Task<void> {
    co_await alice.signIn("demo-a@velna.test");
    co_await bob.signIn("demo-b@velna.test");
    const Json ids = Json::array({bob.manager->deviceId()});
    // Claims kOneTimeKeyBatch keys for bob's device, which leaves its one-time key count at 0.
    for (std::uint32_t i = 0; i < kOneTimeKeyBatch; ++i) co_await alice.api().claimKeys(ids);
    Answer mine = co_await bob.api().myDevice();
    EXPECT_EQ(mine->at("one_time_key_count"), 0);

    const Json chat = chatOf("c", {&alice, &bob});
    // With no one-time keys left, alice's session with bob must use his fallback key.
    const Json message = co_await send(alice, "m1", chat, textContent("fallback"));
    const Ids chats = co_await bob.keys->processToDevice();
    EXPECT_EQ(chats, Ids{"c"});
    const std::string text = co_await read(bob, message);
    EXPECT_EQ(text, "fallback");
    // Reading the mailbox tops the one-time keys up again.
    mine = co_await bob.api().myDevice();
    // Bob's processToDevice above tops the count back up to kOneTimeKeyBatch.
    EXPECT_EQ(mine->at("one_time_key_count"), kOneTimeKeyBatch);
    co_await alice.close();
    co_await bob.close();
  });
}

}  // namespace
}  // namespace velna::core
