#include "core/notify/incoming_watch.h"

#include <gtest/gtest.h>

#include "core/chats/unread_counts.h"

namespace velna::core {
namespace {

constexpr std::string_view kNow = "2027-01-01T12:00:00Z";

Json message(const std::string& id, std::int64_t seq, const std::string& sender, const std::string& kind = "message") {
  return {{"id", id}, {"seq", seq}, {"sender_id", sender}, {"kind", kind}, {"deleted", false}};
}

Json chat(const std::string& id, const std::string& kind, Json last, Json extra = Json::object()) {
  Json record = {{"id", id},
                 {"kind", kind},
                 {"title", "Team"},
                 {"unread", 1},
                 {"members",
                  {{{"user", {{"id", "me"}, {"display_name", "Me"}}}}, {{"user", {{"id", "bob"}, {"display_name", "Bob Stone"}}}}}},
                 {"last_message", std::move(last)}};
  if (extra.is_object()) record.update(extra);
  return record;
}

ClientState stateWith(std::vector<Json> chats) {
  ClientState state;
  state.me = {{"id", "me"}};
  for (Json& record : chats) {
    const std::string id = record["id"];
    state.chats[id] = std::move(record);
  }
  return state;
}

const ChatTitle kTitle = [](const Json& c, const std::string&) { return c.value("title", std::string("?")); };

TEST(IncomingWatch, OnlyNewMessagesFromOthersInChatsThatNotifyAreNews) {
  struct Case {
    const char* what;
    Json last;
    Json extra;
    bool news;
  } cases[] = {
      {"a message from Bob", message("m2", 2, "bob"), {}, true},
      {"my own message", message("m2", 2, "me"), {}, false},
      {"a system message", message("m2", 2, "bob", "system"), {}, false},
      {"a deleted message", {{"id", "m2"}, {"seq", 2}, {"sender_id", "bob"}, {"kind", "message"}, {"deleted", true}}, {}, false},
      {"muted until later", message("m2", 2, "bob"), {{"muted_until", "2027-01-02T00:00:00Z"}}, false},
      {"a mute that ended", message("m2", 2, "bob"), {{"muted_until", "2026-12-31T00:00:00Z"}}, true},
      {"mentions only, not mentioned", message("m2", 2, "bob"), {{"mentions_only", true}}, false},
      {"mentions only, mentioned", message("m2", 2, "bob"), {{"mentions_only", true}, {"mentioned", true}}, true},
      {"archived (the desktop still hears)", message("m2", 2, "bob"), {{"archived", true}}, true},
  };
  for (const Case& c : cases) {
    IncomingWatch watch;
    EXPECT_TRUE(watch.see(stateWith({chat("g", "group", message("m1", 1, "bob"), c.extra)}), kNow).empty())
        << c.what << ": what existed made news";
    const auto news = watch.see(stateWith({chat("g", "group", c.last, c.extra)}), kNow);
    EXPECT_EQ(!news.empty(), c.news) << c.what;
    EXPECT_TRUE(watch.see(stateWith({chat("g", "group", c.last, c.extra)}), kNow).empty()) << c.what << ": twice";
  }
}

TEST(IncomingWatch, AChannelFollowingItsSpaceNotifiesByTheSpacesSetting) {
  Space quiet;
  quiet.id = "s1";
  quiet.mutedUntil = "2027-01-02T00:00:00Z";
  Space mentions;
  mentions.id = "s2";
  mentions.mentionsOnly = true;
  const Json follows = {{"notify_follows_space", true}};
  ClientState state = stateWith({});
  state.spaces = {quiet, mentions};
  const std::pair<Json, bool> cases[] = {
      {chat("c", "channel", message("m", 1, "bob"), {{"space_id", "s1"}, {"notify_follows_space", true}}), false},
      {chat("c", "channel", message("m", 1, "bob"), {{"space_id", "s2"}, {"notify_follows_space", true}}), false},
      {chat("c", "channel", message("m", 1, "bob"),
            {{"space_id", "s2"}, {"notify_follows_space", true}, {"mentioned", true}}),
       true},
      // Its own setting when it does not follow.
      {chat("c", "channel", message("m", 1, "bob"), {{"space_id", "s1"}}), true},
  };
  for (const auto& [record, notifies] : cases) EXPECT_EQ(chatNotifies(state, record, kNow), notifies) << record.dump();
}

TEST(IncomingWatch, NoticesNeverShowTextWhenTheSettingIsOff) {
  struct Case {
    const char* what;
    bool text;
    std::string kind;
    bool previewOfThisMessage;
    const char* page;
    const char* desktop;
  } cases[] = {
      {"group, text off", false, "group", true, "New message from Bob", "New message from Bob"},
      {"direct, text off", false, "direct", true, "New message from Bob", "New message from Bob"},
      {"group, text on", true, "group", true, "Bob: see you at 5", "see you at 5"},
      {"direct, text on", true, "direct", true, "see you at 5", "see you at 5"},
      {"text on, preview of an older message", true, "group", false, "New message from Bob", "New message"},
  };
  for (const Case& c : cases) {
    ClientState state = stateWith({chat("g", c.kind, message("m7", 7, "bob"))});
    state.previews["g"] = "see you at 5";
    state.lastLines["g"] = LastLine{.seq = c.previewOfThisMessage ? 7 : 6, .type = "text"};
    NotifySettings settings;
    settings.text = c.text;
    const auto notice = makeNotice(state, "g", settings, kTitle, kNow);
    ASSERT_TRUE(notice) << c.what;
    EXPECT_EQ(notice->pageBody, c.page) << c.what;
    EXPECT_EQ(notice->desktopBody, c.desktop) << c.what;
    EXPECT_EQ(notice->title, "Team");
    EXPECT_EQ(notice->route, "/m/g/m7");
    EXPECT_EQ(notice->seq, 7);
  }
}

TEST(IncomingWatch, WhereANoticeGoesAndWhichToneItCarries) {
  NotifySettings settings;
  settings.messageTone = "chime";
  ClientState state = stateWith({chat("a", "group", message("m", 3, "bob"), {{"archived", true}}),
                                 chat("u", "group", message("m", 3, "bob"), {{"unread", 0}, {"message_tone", "glass"}}),
                                 chat("x", "group", message("m", 3, "bob"), {{"message_tone", "trumpet"}}),
                                 chat("c", "group", message("m", 3, "bob"))});
  state.lastLines["c"] = LastLine{.seq = 3, .type = "call"};
  const auto archived = makeNotice(state, "a", settings, kTitle, kNow);
  EXPECT_TRUE(archived->forDesktop);
  EXPECT_FALSE(archived->forPage) << "an archived chat raised a banner";
  const auto read = makeNotice(state, "u", settings, kTitle, kNow);
  EXPECT_FALSE(read->forDesktop) << "a chat already read raised a desktop notice";
  EXPECT_EQ(read->tone, "glass");
  EXPECT_EQ(makeNotice(state, "x", settings, kTitle, kNow)->tone, "chime") << "an unknown tone was kept";
  EXPECT_TRUE(makeNotice(state, "c", settings, kTitle, kNow)->callEvent);
  EXPECT_FALSE(makeNotice(state, "missing", settings, kTitle, kNow));
}

TEST(IncomingWatch, TheTrayCountsChannelsAndTheTitleDoesNot) {
  const ClientState state = stateWith({
      chat("g", "group", message("m", 1, "bob"), {{"unread", 3}}),
      chat("c", "channel", message("m", 1, "bob"), {{"unread", 4}}),
      chat("marked", "direct", message("m", 1, "bob"), {{"unread", 0}, {"marked_unread", true}}),
      chat("arch", "group", message("m", 1, "bob"), {{"unread", 5}, {"archived", true}}),
      chat("mute", "group", message("m", 1, "bob"), {{"unread", 6}, {"muted_until", "2027-01-02T00:00:00Z"}}),
  });
  EXPECT_EQ(trayCount(state, kNow), 3 + 4 + 1);
  EXPECT_EQ(unreadTotal(state, kNow), 3 + 1);
}

}  // namespace
}  // namespace velna::core
