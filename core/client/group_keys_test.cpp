// Groups of three and four people on the local stand-in service, each
// person's messenger over the real group keys: whoever is removed cannot
// read what is sent after, whoever joins reads from then on, and a member's
// new device is given the key.
#include <gtest/gtest.h>

#include "core/api/relay_transport.h"
#include "core/api/testing/devserver.h"
#include "core/chats/messenger_client.h"
#include "core/chats/records.h"
#include "core/client/chat_crypto_adapter.h"
#include "core/crypto/chat_crypto.h"
#include "core/crypto/crypto_module.h"
#include "core/runtime/timers.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

// One signed-in device: its keys and its messenger (no realtime link; the
// test reads the mailbox and hands events over itself).
class Person {
 public:
  Person(const testing::Devserver& devserver, const std::filesystem::path& folder, std::string name)
      : api_(std::make_shared<ApiClient>(devserver.origin(), [this] { return token_; },
                                         std::make_shared<RelayTransport>())),
        folder_(folder),
        name_(std::move(name)) {}

  Task<void> signIn(std::string email) {
    const Answer answer = co_await api_->passwordLogin(email, "velna-demo-pass", "native");
    token_ = answer->at("token").get<std::string>();
    const Json user = answer->at("user");
    userId_ = user.at("id").get<std::string>();
    store_.emplace(co_await Database::open(folder_, name_, worker_.executor()));
    manager_ = std::make_unique<CryptoManager>(*api_, *store_, userId_, PickleKeySource{});
    co_await manager_->start(name_, "desktop");
    keys = std::make_shared<ChatCrypto>(*manager_);
    const PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 5)); };
    messenger = MessengerClient::create({.api = api_,
                                         .crypto = std::make_shared<ChatCryptoAdapter>(keys),
                                         .store = SealedStore(*store_, pickle),
                                         .clock = std::make_shared<SystemChatsClock>(),
                                         .connect = {},
                                         .deviceConfirmed = {}});
    Json me = user;
    co_await messenger->start(std::move(me));
    co_await messenger->refreshChats();
  }

  // The keys go before the manager they lean on.
  Task<void> close() {
    messenger->stop();
    co_await messenger->writesSettled();
    co_await keys->close();
    messenger.reset();
    keys.reset();
  }

  // The text of the chat's row whose body the sender wrote, as this person reads it.
  std::string shown(const std::string& chatId, const std::string& messageId) const {
    const StateSnapshot state = messenger->getState();
    const auto view = state->messages.find(chatId);
    if (view == state->messages.end()) return "not loaded";
    const Json* row = findRow(*view->second, messageId);
    if (!row) return "absent";
    if ((*row)["content"].is_object()) return textField((*row)["content"], "body");
    return textField(*row, "problem");
  }

  // Reads the mailbox and the chat until the message reads `expected` or
  // the tries run out; answers what it reads last.
  Task<std::string> readUntil(std::string chatId, std::string messageId, std::string expected) {
    std::string text;
    for (int turn = 0; turn < 100; ++turn) {
      co_await keys->processToDevice();
      co_await messenger->openChat(chatId);
      text = shown(chatId, messageId);
      if (text == expected) break;
      co_await sleepFor(Milliseconds(50));
    }
    co_return text;
  }

  ApiClient& api() { return *api_; }
  const std::string& userId() const { return userId_; }
  std::shared_ptr<ChatCrypto> keys;
  std::shared_ptr<MessengerClient> messenger;

 private:
  std::optional<std::string> token_;
  std::shared_ptr<ApiClient> api_;
  std::filesystem::path folder_;
  std::string name_;
  std::string userId_;
  WorkerThread worker_;
  std::optional<Database> store_;
  std::unique_ptr<CryptoManager> manager_;
};

Json text(const std::string& body) { return {{"type", "text"}, {"body", body}}; }

// Sends a text and answers the service's record of it, as the sender's newest message.
Task<Json> say(Person& from, std::string chatId, std::string body) {
  SendOptions options{.clientId = {}, .threadRoot = {}, .mentions = {}};
  const SendOutcome outcome = co_await from.messenger->send(chatId, text(body), std::move(options));
  EXPECT_EQ(outcome, SendOutcome::Sent);
  const Arg limit = Json(1);
  const Answer page = co_await from.api().messages(chatId, limit);
  co_return page->is_array() ? page->back() : page->at("messages").back();
}

std::string sessionOf(const Json& message) { return message.at("envelope").at("session_id").get<std::string>(); }

struct GroupKeysWithDevserver : ::testing::Test {
  void SetUp() override { initCrypto(); }

  // Demo A, B and C signed in as `a`, `b` and `c`; A makes a group of the
  // three and sends "one", which B reads. Answers the group and the message.
  Task<std::pair<std::string, Json>> groupOfThree(Person& a, Person& b, Person& c) {
    co_await a.signIn("demo-a@velna.test");
    co_await b.signIn("demo-b@velna.test");
    co_await c.signIn("demo-c@velna.test");
    std::vector<std::string> people{b.userId(), c.userId()};
    const std::string group = co_await a.messenger->createGroup("Climbers", std::move(people));
    Json one = co_await say(a, group, "one");
    const std::string read = co_await b.readUntil(group, one.at("id"), "one");
    EXPECT_EQ(read, "one");
    co_return std::pair{group, std::move(one)};
  }

  testing::Devserver devserver;
  testing::TempFolder folder;
};

TEST_F(GroupKeysWithDevserver, WhoeverIsRemovedReadsNothingAfterAndWhoeverJoinsReadsFromThen) {
  Person a(devserver, folder.path(), "a");
  Person b(devserver, folder.path(), "b");
  Person c(devserver, folder.path(), "c");
  Person d(devserver, folder.path(), "d");
  runOnLoop([&]() -> Task<void> {
    const auto [group, one] = co_await groupOfThree(a, b, c);
    co_await d.signIn("demo-d@velna.test");
    std::string read = co_await c.readUntil(group, one.at("id"), "one");
    EXPECT_EQ(read, "one");

    co_await a.messenger->removeMember(group, c.userId());
    EXPECT_FALSE(hasMember(a.messenger->getState()->chats.at(group).json(), c.userId()));
    const Json two = co_await say(a, group, "two");
    EXPECT_NE(sessionOf(two), sessionOf(one));
    read = co_await b.readUntil(group, two.at("id"), "two");
    EXPECT_EQ(read, "two");
    // Whatever reaches c's device, the new key is not among it.
    co_await c.keys->processToDevice();
    const DecryptOutcome removed = co_await c.keys->decrypt(two);
    EXPECT_EQ(problemName(removed.kind), std::string("missing_key"));

    std::vector<std::string> joining{d.userId()};
    const AddedMembers added = co_await a.messenger->addMembers(group, std::move(joining));
    EXPECT_TRUE(added.skipped.empty());
    const Json three = co_await say(a, group, "three");
    read = co_await d.readUntil(group, three.at("id"), "three");
    EXPECT_EQ(read, "three");
    const DecryptOutcome before = co_await d.keys->decrypt(two);
    EXPECT_NE(before.kind, DecryptKind::Decrypted);

    co_await a.close();
    co_await b.close();
    co_await c.close();
    co_await d.close();
  });
}

TEST_F(GroupKeysWithDevserver, AMembersNewDeviceIsGivenTheKeyByTheSenderAndTheHistoryByTheirOwnDevice) {
  Person a(devserver, folder.path(), "a");
  Person b(devserver, folder.path(), "b");
  Person c(devserver, folder.path(), "c");
  Person bPhone(devserver, folder.path(), "b-phone");
  runOnLoop([&]() -> Task<void> {
    const auto [group, one] = co_await groupOfThree(a, b, c);
    std::string read;

    // b signs in on a phone; the service tells everyone whose devices changed.
    co_await bPhone.signIn("demo-b@velna.test");
    RealtimeHooks aHooks = a.messenger->realtimeHooks();
    RealtimeHooks bHooks = b.messenger->realtimeHooks();
    const Json changed = {{"user_id", b.userId()}};
    aHooks.devicesChanged(changed);
    bHooks.devicesChanged(changed);
    // b's laptop gives its new phone what it holds.
    read = co_await bPhone.readUntil(group, one.at("id"), "one");
    EXPECT_EQ(read, "one");
    // The next message is shared with the phone by the sender itself.
    const Json two = co_await say(a, group, "two");
    EXPECT_EQ(sessionOf(two), sessionOf(one));
    read = co_await bPhone.readUntil(group, two.at("id"), "two");
    EXPECT_EQ(read, "two");

    co_await a.close();
    co_await b.close();
    co_await c.close();
    co_await bPhone.close();
  });
}

}  // namespace
}  // namespace velna::core
