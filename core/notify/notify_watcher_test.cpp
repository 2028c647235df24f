// The watcher over a running messenger: the tray hears each changed count
// once, and new messages become notices after the gathering wait.
#include "core/notify/notify_watcher.h"

#include <gtest/gtest.h>

#include "core/chats/testing/fake_chat_crypto.h"
#include "core/chats/testing/fake_service.h"
#include "core/chats/testing/manual_clock.h"
#include "core/runtime/testing/run_on_loop.h"
#include "core/runtime/testing/until.h"
#include "core/store/database.h"
#include "core/store/sealed_record.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::until;

const Json kMe = {{"id", "me"}, {"display_name", "Me Myself"}};

Json group(const std::string& id, Json extra = Json::object()) {
  Json record = {{"id", id},
                 {"kind", "group"},
                 {"title", "Group " + id},
                 {"member_count", 2},
                 {"members", {{{"user", {{"id", "me"}}}, {"role", "owner"}}, {{"user", {{"id", "bob"}, {"display_name", "Bob Stone"}}}}}}};
  record.update(extra);
  return record;
}

class RecordingSink final : public NoticeSink {
 public:
  void setUnread(std::int64_t count) override { counts.push_back(count); }
  void showNotice(const IncomingNotice& notice) override {
    notices.push_back(notice.chatId + " " + notice.title + ": " + notice.desktopBody);
  }
  std::vector<std::int64_t> counts;
  std::vector<std::string> notices;
};

class NotifyWatcherTest : public ::testing::Test {
 protected:
  Task<std::shared_ptr<MessengerClient>> startClient() {
    table = co_await Database::open(folder.path(), "velna-me", worker.executor());
    auto api = std::make_shared<ApiClient>("https://service.test", [] { return std::optional<std::string>(); }, service);
    auto client = MessengerClient::create({.api = api,
                                           .crypto = std::make_shared<testing::FakeChatCrypto>(),
                                           .store = SealedStore(*table, pickle),
                                           .clock = clock,
                                           .connect = {},
                                           .deviceConfirmed = {}});
    co_await client->start(kMe);
    co_await client->refreshChats();
    co_return client;
  }

  // A message from Bob, then the list fetched as after its event.
  Task<void> arrives(MessengerClient& client, const std::string& chatId, const std::string& body) {
    service->post(chatId, "bob", "message", Json{{"type", "text"}, {"body", body}});
    service->chats[chatId]["unread"] = countField(service->chats[chatId], "unread") + 1;
    co_await client.refreshChats();
  }

  testing::TempFolder folder;
  WorkerThread worker;
  std::optional<Database> table;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>("me", &clock->now);
  PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); };
  Preferences preferences = Preferences::inMemory();
};

TEST_F(NotifyWatcherTest, NewMessagesBecomeOneNoticePerChatAfterTheGatheringWait) {
  service->addChat(group("A", {{"unread", 2}}));
  service->addChat(group("B"));
  service->addChat(group("M", {{"muted_until", "2099-01-01T00:00:00Z"}}));
  service->post("A", "bob", "message", Json{{"type", "text"}, {"body", "old"}});
  runOnLoop([&]() -> Task<void> {
    auto client = co_await startClient();
    auto sink = std::make_shared<RecordingSink>();
    auto watcher = NotifyWatcher::create({.messenger = client,
                                          .preferences = &preferences,
                                          .titleOf = [](const Json& chat, const std::string&) { return chat.value("title", ""); },
                                          .clock = clock,
                                          .sink = sink});
    EXPECT_EQ(sink->counts, (std::vector<std::int64_t>{2})) << "the tray did not hear the count at once";
    EXPECT_EQ(watcher->view().titleCount, 2);
    EXPECT_TRUE(sink->notices.empty()) << "a message that was there before made a notice";

    co_await arrives(*client, "A", "first");
    co_await arrives(*client, "A", "second");
    co_await arrives(*client, "B", "hello");
    co_await arrives(*client, "M", "muted");
    EXPECT_TRUE(sink->notices.empty()) << "a notice came before the gathering wait";
    clock->advanceTo(clock->now + kNoticeGathering.count());
    co_await until([&] { return sink->notices.size() == 2; });
    EXPECT_EQ(sink->notices, (std::vector<std::string>{"A Group A: New message from Bob", "B Group B: New message from Bob"}));
    EXPECT_EQ(watcher->view().serial, 2u);
    EXPECT_EQ(watcher->view().incoming->chatId, "B");
    // The muted chat's count reaches neither count.
    EXPECT_EQ(sink->counts, (std::vector<std::int64_t>{2, 3, 4, 5}));

    // With message text on, the desktop shows the preview line.
    NotifySettings settings = watcher->view().settings;
    settings.text = true;
    watcher->setSettings(settings);
    EXPECT_EQ(preferences.get(kNotifyTextKey), "on");
    co_await arrives(*client, "B", "see you");
    clock->advanceTo(clock->now + kNoticeGathering.count());
    co_await until([&] { return sink->notices.size() == 3; });
    EXPECT_EQ(sink->notices.back(), "B Group B: see you");
    EXPECT_EQ(watcher->view().incoming->pageBody, "Bob: see you");

    watcher->stop();
    co_await arrives(*client, "A", "after");
    EXPECT_EQ(sink->counts.size(), 5u) << "a stopped watcher still told the tray";
    watcher.reset();
    client->stop();
    co_await until([&] { return client.use_count() == 1; });
  });
}

}  // namespace
}  // namespace velna::core
