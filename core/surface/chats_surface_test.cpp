// The chats' surface: the slices made from messenger snapshots, the drafts,
// and the operations bound to a real MessengerClient over a scripted
// service, signed in and signed out.
#include "core/surface/chats_surface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <tuple>

#include "core/chats/records.h"
#include "core/chats/testing/fake_chat_crypto.h"
#include "core/chats/testing/fake_service.h"
#include "core/chats/testing/manual_clock.h"
#include "core/content/size_rule.h"
#include "core/runtime/testing/failure_of.h"
#include "core/runtime/testing/until.h"
#include "core/store/sealed_record.h"
#include "core/store/store_test_support.h"
#include "core/store/worker_thread.h"
#include "core/surface/chats_slices.h"
#include "core/surface/composer_drafts.h"

namespace velna::core {
namespace {

using testing::runOnLoop;
using testing::until;

const SurfaceSchema& schema() { return SurfaceSchema::builtIn(); }

// Builds a member entry in the service's record shape. An empty name or avatar leaves that field
// out, which is how the row rules' fallbacks get exercised.
Json member(const std::string& id, const std::string& name, const std::string& avatar = {}) {
  Json user = {{"id", id}};
  if (!name.empty()) user["display_name"] = name;
  if (!avatar.empty()) user["avatar_url"] = avatar;
  return Json{{"user", user}, {"role", "member"}};
}

// By default "me" is the only member. update merges extra over the defaults, so a members key in
// extra replaces that list entirely.
Json chat(const std::string& id, const std::string& kind, Json extra = Json::object()) {
  Json record = {{"id", id}, {"kind", kind}, {"members", {member("me", "Me Myself", "me.png")}}};
  record.update(extra);
  return record;
}

// chatOrder follows the vector's order, and chatListRows keeps that order.
ClientState stateWith(const std::vector<Json>& chats) {
  ClientState state;
  state.me = Json{{"id", "me"}, {"display_name", "Me Myself"}, {"avatar_url", "me.png"}};
  for (const Json& record : chats) {
    const std::string id = record["id"].get<std::string>();
    state.chats[id] = record;
    state.chatOrder.push_back(id);
  }
  return state;
}

// Each case puts one chat in a state of its own and checks only the fields listed in expected
// against the single row.
TEST(ChatsSlices, RowsFollowTheChatRowRules) {
  const Json last = {{"id", "m1"}};
  struct Case {
    Json chat;
    const char* preview;  // kept preview, or null
    Json expected;        // the row's fields that matter to the case
  };
  // d1 takes the other member's name over the chat's title. In d2 the other member has no name, so
  // the chat's title shows. d3 has only the user, so the user's own name shows, and a last message
  // with no kept preview gives an empty preview. d4 has no members, so it reads Someone. A group
  // with no title reads as unnamed. The assistant kind shows its empty text despite a last
  // message. A far-off mute counts, a past one does not, and a negative unread reads 0.
  const std::vector<Case> cases = {
      {chat("d1", "direct", {{"members", {member("me", "Me"), member("bob", "Bob Stone", "bob.png")}}, {"title", "x"}}),
       nullptr,
       {{"title", "Bob Stone"}, {"avatarUrl", "bob.png"}, {"preview", kNoMessagesYet}}},
      {chat("d2", "direct", {{"members", {member("me", "Me"), member("ann", "")}}, {"title", "Ann's"}}), "hi",
       {{"title", "Ann's"}, {"avatarUrl", nullptr}, {"preview", "hi"}}},
      {chat("d3", "direct", {{"last_message", last}}), nullptr, {{"title", "Me Myself"}, {"preview", ""}}},
      {chat("d4", "direct", {{"members", Json::array()}}), nullptr, {{"title", kSomeone}}},
      {chat("g1", "group", {{"avatar_url", "g.png"}}), nullptr, {{"title", kUnnamedGroup}, {"avatarUrl", "g.png"}}},
      {chat("g2", "group", {{"title", "Climbers"}, {"members", {member("me", "Me"), member("bob", "Bob", "bob.png")}}}),
       nullptr,
       {{"title", "Climbers"}, {"avatarUrl", nullptr}}},
      {chat("s1", "self"), nullptr, {{"title", kSelfTitle}, {"avatarUrl", "me.png"}}},
      {chat("a1", "assistant", {{"last_message", last}}), nullptr,
       {{"title", kAssistantTitle}, {"preview", kAssistantEmpty}}},
      {chat("m1", "group", {{"muted_until", "9999-12-31T23:59:59Z"}, {"unread", 3}, {"mentioned", true}}), nullptr,
       {{"muted", true}, {"unread", 3}, {"mentioned", true}}},
      {chat("m2", "group", {{"muted_until", "2020-01-01T00:00:00Z"}, {"pinned", true}, {"unread", -4}}), nullptr,
       {{"muted", false}, {"pinned", true}, {"unread", 0}}},
      {chat("t1", "group", {{"last_message_at", "2026-05-01T10:00:00.000Z"}}), nullptr,
       {{"lastMessageAt", "2026-05-01T10:00:00.000Z"}}},
  };
  for (const Case& c : cases) {
    ClientState state = stateWith({c.chat});
    // Previews are kept per chat id and set only when the case gives one.
    if (c.preview) state.previews[c.chat["id"].get<std::string>()] = c.preview;
    // The fixed current time is what decides whether each mute has ended.
    const Json rows = chatListRows(state, "2026-06-01T00:00:00.000Z");
    ASSERT_EQ(rows.size(), 1U) << c.chat.dump();
    // Every list of rows must fit the chatList slice's schema.
    EXPECT_TRUE(schema().sliceValueFits("chatList", rows)) << rows.dump();
    for (const auto& [field, value] : c.expected.items()) EXPECT_EQ(rows[0][field], value) << c.chat.dump() << field;
  }
}

// A channel and an unknown kind are both dropped, and the rest keep the state's order: b, then a.
TEST(ChatsSlices, ListKeepsTheOrderAndLeavesOutChannelsAndUnknownKinds) {
  const ClientState state =
      stateWith({chat("b", "group"), chat("c", "channel"), chat("x", "space-room"), chat("a", "direct")});
  std::vector<std::string> ids;
  for (const Json& row : chatListRows(state, "2026-06-01T00:00:00.000Z")) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a"}));
}

// Builds a display record as a View holds it. Seq 0 gives the unsent shape, with id local:c1 and
// clientId c1; any other seq gives id m<seq> and an empty clientId.
Json row(std::int64_t seq, const std::string& sender, Json extra = Json::object()) {
  Json display = {{"id", seq ? "m" + std::to_string(seq) : "local:c1"},
                  {"clientId", seq ? "" : "c1"},
                  {"chatId", "g"},
                  {"senderId", sender},
                  {"createdAt", "2026-05-01T10:00:00.000Z"},
                  {"seq", seq},
                  {"kind", "message"},
                  {"content", {{"type", "text"}, {"body", "hello"}}},
                  {"unverified", false},
                  {"system", nullptr},
                  {"edited", nullptr},
                  {"editedFormat", nullptr},
                  {"reactions", Json::object()},
                  {"deleted", false},
                  {"expiresAt", nullptr},
                  {"threadRoot", nullptr},
                  {"replyCount", 0},
                  {"lastReplyAt", nullptr}};
  display.update(extra);
  return display;
}

// The user's own role comes from their member entry (else the chat's), and
// whether they may add people only from a yes or no of the service.
TEST(ChatsSlices, ChatInfoCarriesTheUsersRoleAndWhetherTheyMayAdd) {
  // Places "me" with the given role beside an ordinary member, bob.
  const auto ownedBy = [](const std::string& role) {
    Json me = member("me", "Me Myself");
    me["role"] = role;
    return Json::array({me, member("bob", "Bob")});
  };
  // The role comes from the user's member entry. An unrecognised role such as "ruler" falls back
  // to the chat's role, or to null when the chat has none. can_add passes through only as a
  // boolean, so "yes" reads as null.
  const std::vector<std::tuple<Json, Json, Json>> cases = {
      {{{"members", ownedBy("owner")}}, "owner", nullptr},
      {{{"members", ownedBy("admin")}, {"can_add", false}}, "admin", false},
      {{{"members", ownedBy("member")}, {"can_add", true}}, "member", true},
      {{{"members", ownedBy("ruler")}, {"role", "admin"}}, "admin", nullptr},
      {{{"members", ownedBy("ruler")}, {"can_add", "yes"}}, nullptr, nullptr},
  };
  for (const auto& [extra, role, canAdd] : cases) {
    ClientState state = stateWith({chat("g", "group", extra)});
    // An empty loaded View is enough for chatViewValue to give an object instead of null.
    state.messages["g"] = std::make_shared<const View>();
    DialectCache bodies;
    const Json view = chatViewValue(state, "g", bodies);
    EXPECT_TRUE(schema().sliceValueFits("view", view)) << view.dump();
    // value with a null default makes a missing field read as null.
    EXPECT_EQ(view["chat"].value("myRole", Json(nullptr)), role) << extra.dump();
    EXPECT_EQ(view["chat"].value("canAdd", Json(nullptr)), canAdd) << extra.dump();
  }
}

// In a channel, only_admins_post or announcement limits posting to admins and owners. A direct
// chat ignores only_admins_post.
TEST(ChatsSlices, ChatInfoSaysWhetherTheUserMayPost) {
  const auto with = [](const std::string& role, Json extra) {
    Json me = member("me", "Me Myself");
    me["role"] = role;
    extra["members"] = Json::array({me, member("bob", "Bob")});
    return extra;
  };
  const std::vector<std::tuple<std::string, Json, bool>> cases = {
      {"channel", with("member", {{"only_admins_post", true}}), false},
      {"channel", with("member", {{"announcement", true}}), false},
      {"channel", with("admin", {{"only_admins_post", true}}), true},
      {"channel", with("owner", {{"announcement", true}}), true},
      {"channel", with("member", Json::object()), true},
      {"direct", with("member", {{"only_admins_post", true}}), true},
  };
  for (const auto& [kind, extra, canPost] : cases) {
    ClientState state = stateWith({chat("c", kind, extra)});
    state.messages["c"] = std::make_shared<const View>();
    DialectCache bodies;
    const Json view = chatViewValue(state, "c", bodies);
    EXPECT_TRUE(schema().sliceValueFits("view", view)) << view.dump();
    EXPECT_EQ(view["chat"]["canPost"], canPost) << kind << " " << extra.dump();
  }
}

TEST(ChatsSlices, ViewCarriesDisplayRecordsInThePagesShape) {
  ClientState state = stateWith({chat("g", "group",
                                      {{"title", "Climbers"},
                                       {"disappear_after", 86400},
                                       {"members", {member("me", "Me Myself"), member("bob", "Bob Stone", "b.png"),
                                                    Json{{"user", {{"id", "gus"}}}, {"role", "guest"}}}}})});
  DialectCache bodies;
  // A chat that is known but has no messages entry gives null, and so does an unknown id.
  EXPECT_EQ(chatViewValue(state, "g", bodies), nullptr);  // known but not loaded
  EXPECT_EQ(chatViewValue(state, "nope", bodies), nullptr);

  // The four rows are a system event, the user's own edited and reacted message, a row whose
  // content could not be read, and an unsent local row.
  state.messages["g"] = std::make_shared<const View>(View{
      row(1, "bob", {{"kind", "system"}, {"content", nullptr}, {"system", {{"event", "member_added"}, {"actor", "bob"}, {"target", "me"}}}}),
      row(2, "me", {{"status", "read"}, {"reactions", {{"👍", {"bob"}}}}, {"edited", "hello!"}, {"editedFormat", "md"}}),
      row(3, "bob", {{"content", nullptr}, {"problem", "missing_key"}, {"unverified", true}}),
      row(0, "me", {{"status", "sending"}, {"progress", 0.5}}),
  });
  state.hasOlder["g"] = true;
  // The user's own id is left out of typing, so only bob remains.
  state.typing["g"] = {"bob", "me"};
  // stars is keyed by chat id, and the view carries only this chat's list.
  state.stars = Json{{"g", {"m2"}}};

  const Json view = chatViewValue(state, "g", bodies);
  ASSERT_TRUE(view.is_object());
  EXPECT_TRUE(schema().sliceValueFits("view", view)) << view.dump();
  EXPECT_EQ(view["chat"]["title"], "Climbers");
  EXPECT_EQ(view["chat"]["disappearAfter"], 86400);
  // Members map to id, name, avatarUrl, guest and role. gus has no name, so it reads Someone, and
  // the guest role sets guest to true.
  EXPECT_EQ(view["chat"]["members"][1], (Json{{"id", "bob"}, {"name", "Bob Stone"}, {"avatarUrl", "b.png"}, {"guest", false}, {"role", "member"}}));
  EXPECT_EQ(view["chat"]["members"][2], (Json{{"id", "gus"}, {"name", kSomeone}, {"avatarUrl", nullptr}, {"guest", true}, {"role", "guest"}}));
  const Json& messages = view["messages"];
  ASSERT_EQ(messages.size(), 4U);
  // The system event becomes text built from names, with the target shown as You, and the raw
  // system field is removed.
  EXPECT_EQ(messages[0]["systemText"], "Bob added You");
  EXPECT_EQ(messages[0]["kind"], "system");
  // A row with a seq and an empty clientId shows clientId as null.
  EXPECT_EQ(messages[0]["clientId"], nullptr);
  EXPECT_FALSE(messages[0].contains("system"));
  EXPECT_EQ(messages[1]["status"], "read");
  EXPECT_EQ(messages[1]["edited"], "hello!");
  EXPECT_EQ(messages[1]["editedFormat"], "md");
  EXPECT_EQ(messages[1]["reactions"], (Json{{"👍", {"bob"}}}));
  EXPECT_EQ(messages[1]["systemText"], nullptr);
  EXPECT_EQ(messages[2]["problem"], "missing_key");
  // A row with no status field shows status as null.
  EXPECT_EQ(messages[2]["status"], nullptr);
  EXPECT_TRUE(messages[2]["unverified"].get<bool>());
  EXPECT_EQ(messages[3]["id"], "local:c1");
  EXPECT_EQ(messages[3]["clientId"], "c1");
  EXPECT_EQ(messages[3]["progress"], 0.5);
  EXPECT_TRUE(view["hasOlder"].get<bool>());
  EXPECT_EQ(view["typing"], (Json{"bob"}));
  EXPECT_EQ(view["stars"], (Json{"m2"}));
}

// File keys and the other storage fields never leave the core: not in a
// media message, not in an imported one; attachments on their way out
// follow the view's messages.
TEST(ChatsSlices, ViewShowsMediaWithoutTheirKeysAndUploadsLast) {
  ClientState state = stateWith({chat("g", "group", {{"members", {member("me", "Me Myself")}}})});
  // The storage fields sit beside mime and size; only those two should reach the page.
  const Json media{{"key", "k1"}, {"file_key", "c2VjcmV0"}, {"iv", "aXY="}, {"sha256", "aA=="}, {"mime", "image/png"}, {"size", 10}};
  state.messages["g"] = std::make_shared<const View>(View{
      row(1, "me", {{"content", {{"type", "media"}, {"kind", "photo"}, {"media", media}}}}),
      row(2, "me", {{"content", {{"type", "imported"}, {"source", "whatsapp"}, {"import_id", "x"}, {"messages", {{{"id", "i1"}, {"media", media}}}}}}}),
  });
  Json upload = row(0, "me", {{"status", "sending"}, {"progress", 0.5}});
  upload["upload"] = {{"id", "u1"}, {"status", "uploading"}, {"progress", 0.5}, {"error", nullptr},
                      {"errorCode", nullptr}, {"canSendSmaller", false}};
  // Uploads are kept apart from messages and are appended after them, which makes three rows.
  state.uploads["g"] = std::make_shared<const View>(View{upload});
  DialectCache bodies;
  const Json view = chatViewValue(state, "g", bodies);
  EXPECT_TRUE(schema().sliceValueFits("view", view)) << view.dump();
  const std::string shown = view.dump();
  // The whole dump is searched, which also covers the media nested inside the imported message.
  EXPECT_EQ(shown.find("c2VjcmV0"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("aXY="), std::string::npos) << shown;
  EXPECT_EQ(view["messages"][0]["content"]["media"], (Json{{"mime", "image/png"}, {"size", 10}}));
  EXPECT_EQ(view["messages"].back()["upload"]["id"], "u1");
  EXPECT_EQ(view["messages"].size(), 3U);
}

// The page renders the blocks and quotes the plain text the core gives.
TEST(ChatsSlices, ViewCarriesEachRowsParsedText) {
  ClientState state = stateWith({chat("g", "group", {{"members", {member("me", "Me Myself"), member("bob", "Bob Stone")}}})});
  const Json mentions = {"bob", "nobody"};
  const auto text = [&](Json content, Json extra = Json::object()) {
    extra["content"] = std::move(content);
    return row(1, "bob", std::move(extra));
  };
  const Json photo = {{"type", "media"}, {"kind", "photo"}, {"media", {{"mime", "image/jpeg"}, {"size", 1024}}}};
  struct Case {
    Json row;
    Json blocks;  // null when the row shows no text
    Json plain;
  };
  // The blocks expected for a Markdown body of *hi*, with "hi" as the plain text.
  const Json boldHi = Json::array({{{"type", "paragraph"},
                                    {"content", {{{"type", "bold"}, {"children", {{{"type", "text"}, {"text", "hi"}}}}}}}}});
  // The same body parsed as plain text keeps its asterisks in one text node.
  const Json plainHi = Json::array({{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "*hi*"}}}}}});
  Json captioned = photo;
  captioned["caption"] = "*hi*";
  // A body without a format parses as plain. A known mention becomes a mention node, while an
  // unknown one stays text. An edit replaces the body with its own format. A caption parses as
  // plain unless edited. A non-text content type with a body parses as Markdown. Deleted rows,
  // unreadable rows and polls show no text.
  const std::vector<Case> cases = {
      {text({{"type", "text"}, {"body", "*hi*"}, {"format", "md"}}), boldHi, "hi"},
      {text({{"type", "text"}, {"body", "*hi*"}}), plainHi, "*hi*"},
      {text({{"type", "text"}, {"body", "@Bob Stone @nobody"}, {"format", "md"}, {"mentions", mentions}}),
       Json::array({{{"type", "paragraph"},
                     {"content", {{{"type", "mention"}, {"id", "bob"}, {"name", "Bob Stone"}},
                                  {{"type", "text"}, {"text", " @nobody"}}}}}}),
       "@Bob Stone @nobody"},
      {text({{"type", "text"}, {"body", "old"}}, {{"edited", "*hi*"}, {"editedFormat", "md"}}), boldHi, "hi"},
      {text(photo), nullptr, nullptr},
      {text(captioned), plainHi, "*hi*"},
      {text(captioned, {{"edited", "*hi*"}, {"editedFormat", "md"}}), boldHi, "hi"},
      {text({{"type", "ostrune"}, {"body", "*hi*"}, {"chat_id", "g"}}), boldHi, "hi"},
      {text({{"type", "text"}, {"body", "*hi*"}, {"format", "md"}}, {{"deleted", true}}), nullptr, nullptr},
      {text(nullptr, {{"problem", "missing_key"}}), nullptr, nullptr},
      {text({{"type", "poll"}, {"question", "q"}, {"options", {"a"}}}), nullptr, nullptr},
  };
  // One cache serves every case, as the surface's single cache does.
  DialectCache bodies;
  for (const Case& c : cases) {
    state.messages["g"] = std::make_shared<const View>(View{c.row});
    const Json view = chatViewValue(state, "g", bodies);
    EXPECT_TRUE(schema().sliceValueFits("view", view)) << view.dump();
    EXPECT_EQ(view["messages"][0]["blocks"], c.blocks) << c.row.dump();
    EXPECT_EQ(view["messages"][0]["plain"], c.plain) << c.row.dump();
  }
}

// Fifty distinct Markdown bodies should give one cache entry each.
TEST(ChatsSlices, RepublishingAViewParsesNoBodyAgain) {
  ClientState state = stateWith({chat("g", "group")});
  View rows;
  for (int seq = 1; seq <= 50; ++seq) {
    rows.push_back(row(seq, "bob", {{"content", {{"type", "text"}, {"body", "*n* " + std::to_string(seq)}, {"format", "md"}}}}));
  }
  state.messages["g"] = std::make_shared<const View>(std::move(rows));
  DialectCache bodies;
  const Json first = chatViewValue(state, "g", bodies);
  ASSERT_EQ(bodies.size(), 50U);
  // The handle for one body is kept, to compare against after republishing.
  const auto kept = bodies.parsed("*n* 7", TextFormat::Markdown);
  // The second computation matches the first and adds no entry.
  EXPECT_EQ(chatViewValue(state, "g", bodies), first);
  EXPECT_EQ(bodies.size(), 50U);
  // The handle compares equal, so the entry was not replaced by a new parse.
  EXPECT_EQ(bodies.parsed("*n* 7", TextFormat::Markdown), kept);
}

// Each case applies one change to a copy of before and says whether the list and chat a's view
// should report a difference. Presence, and b's older flag or messages, touch neither. A preview
// or the order touches only the list.
TEST(ChatsSlices, WatchersHearOnlyOfChangesToWhatTheyShow) {
  ClientState before = stateWith({chat("a", "group"), chat("b", "group")});
  before.messages["a"] = std::make_shared<const View>(View{row(1, "bob")});
  before.messages["b"] = std::make_shared<const View>(View{row(1, "bob")});
  struct Case {
    const char* change;
    std::function<void(ClientState&)> apply;
    bool list, viewA;
  };
  const std::vector<Case> cases = {
      {"nothing", [](ClientState&) {}, false, false},
      {"b's messages", [](ClientState& s) { s.messages["b"] = std::make_shared<const View>(View{}); }, false, false},
      {"a's messages", [](ClientState& s) { s.messages["a"] = std::make_shared<const View>(View{}); }, false, true},
      {"a's record", [](ClientState& s) {
         // A record change shows both in the list's row and in a's chat info.
         Json a = s.chats["a"];
         a["title"] = "New";
         s.chats["a"] = std::move(a);
       }, true, true},
      {"b's preview", [](ClientState& s) { s.previews["b"] = "hi"; }, true, false},
      {"typing in a", [](ClientState& s) { s.typing["a"] = {"bob"}; }, false, true},
      {"older in b", [](ClientState& s) { s.hasOlder["b"] = true; }, false, false},
      {"a's stars", [](ClientState& s) { s.stars = Json{{"a", {"m1"}}}; }, false, true},
      {"order", [](ClientState& s) { std::swap(s.chatOrder[0], s.chatOrder[1]); }, true, false},
      {"presence", [](ClientState& s) { s.presence["bob"].online = true; }, false, false},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case means every change is judged on its own.
    ClientState after = before;
    c.apply(after);
    EXPECT_EQ(chatListDiffers(before, after), c.list) << c.change;
    EXPECT_EQ(chatViewDiffers(before, after, "a"), c.viewA) << c.change;
  }
}

// A null value, a blank body and a non-string body all give no record. Non-string mentions and
// mentions that are no user id are dropped, an unknown format is dropped, and an empty mention
// list is omitted.
TEST(ComposerDrafts, KeepsTheComposerValueAndClearsOnABlankBody) {
  struct Case {
    Json value;
    Json kept;  // the record without updatedAt, or null
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr},
      {Json{{"body", "  \n"}, {"mentions", Json::array()}}, nullptr},
      {Json{{"body", 5}}, nullptr},
      {Json{{"body", "hi"}, {"mentions", Json::array()}}, Json{{"body", "hi"}}},
      {Json{{"body", "*hi*"}, {"format", "md"}, {"mentions", {"bob", 3}}},
       Json{{"body", "*hi*"}, {"format", "md"}, {"mentions", {"bob"}}}},
      // A stored mention that is no user id (a changed or damaged record).
      {Json{{"body", "hi"}, {"mentions", {"b/b", "", "..", "ann"}}}, Json{{"body", "hi"}, {"mentions", {"ann"}}}},
      {Json{{"body", "hi"}, {"format", "html"}}, Json{{"body", "hi"}}},
  };
  for (const Case& c : cases) {
    // 42 stands in as the wall-clock stamp and should come back as updatedAt.
    Json record = draftRecord(c.value, 42);
    if (c.kept.is_null()) {
      EXPECT_EQ(record, nullptr) << c.value.dump();
      continue;
    }
    EXPECT_EQ(record["updatedAt"], 42) << c.value.dump();
    record.erase("updatedAt");
    EXPECT_EQ(record, c.kept) << c.value.dump();
    // Turning the kept record back into the composer's shape must fit getDraft's result.
    const Json value = composerValueOf(record);
    EXPECT_TRUE(schema().resultFits("getDraft", value)) << value.dump();
  }
  // A record without a body gives no composer value.
  EXPECT_EQ(composerValueOf(Json{{"replyTo", "m1"}}), nullptr);
}

// The shell's value when there is no client.
Json noCounts() { return Json{{"unreadTotal", 0}}; }

// Every operation but checkSize and parseBody needs a signed-in user.
TEST(ChatsSurface, SignedOutRefusesTheOperationsAndShowsNothing) {
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    // The current client is always null, the changes listener never fires, and unsubscribing does
    // nothing.
    defineChatsSurface(surface, MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                                                .changes = [](std::function<void()>) { return std::function<void()>([] {}); }});
    // The list includes the people operations that defineChatPeopleSurface adds.
    const std::vector<std::pair<std::string, Json>> calls = {
        {"openChat", {{"chatId", "a"}}},
        {"closeChat", {{"chatId", "a"}}},
        {"loadOlder", {{"chatId", "a"}}},
        {"send", {{"chatId", "a"}, {"content", {{"type", "text"}, {"body", "hi"}}}}},
        {"retry", {{"chatId", "a"}, {"clientId", "c"}}},
        {"discardUnsent", {{"chatId", "a"}, {"clientId", "c"}}},
        {"react", {{"chatId", "a"}, {"messageId", "m"}, {"key", "👍"}, {"remove", false}}},
        {"edit", {{"chatId", "a"}, {"messageId", "m"}, {"body", "x"}}},
        {"deleteMessage", {{"chatId", "a"}, {"messageId", "m"}}},
        {"markRead", {{"chatId", "a"}}},
        {"getDraft", {{"chatId", "a"}}},
        {"setDraft", {{"chatId", "a"}, {"value", nullptr}}},
        {"openThread", {{"chatId", "a"}, {"rootId", "m"}}},
        {"createDirect", {{"userId", "u"}}},
        {"createGroup", {{"title", "t"}, {"userIds", {"u"}}}},
        {"findPeople", {{"email", "a@b.c"}}},
        {"knownPeople", Json::object()},
        {"addMembers", {{"chatId", "a"}, {"userIds", {"u"}}}},
        {"removeMember", {{"chatId", "a"}, {"userId", "u"}}},
        {"leaveChat", {{"chatId", "a"}}},
        {"createInvite", {{"chatId", "a"}}},
        {"previewInvite", {{"code", "c"}}},
        {"joinInvite", {{"code", "c"}}},
    };
    for (const auto& [op, args] : calls) {
      // failureOf turns the call's failure into its message text.
      Task<std::string> calling = testing::failureOf(surface.call(op, args));
      const std::string failure = co_await calling;
      EXPECT_EQ(failure, kSignedOutText) << op;
    }
    const std::string op = "checkSize";
    // mentions of -3 clamps to none, yet "hello" still has a positive ratio.
    Task<Json> measuring = surface.call(op, Json{{"body", "hello"}, {"mentions", -3}});
    const Json size = co_await measuring;
    EXPECT_GT(size["ratio"].get<double>(), 0);
    EXPECT_TRUE(schema().resultFits(op, size));
    // The composer shows the core's words for the verdict as they are.
    const std::string longBody(100'000, 'x');
    // A short body and a 100000-character body with 2 mentions are each compared field by field
    // with checkSize's own answer.
    for (const auto& [body, mentions] : std::vector<std::pair<std::string, int>>{{"hello", 0}, {longBody, 2}}) {
      Task<Json> checking = surface.call(op, Json{{"body", body}, {"mentions", mentions}});
      const Json verdict = co_await checking;
      const SizeCheck expected = checkSize(body, static_cast<std::size_t>(mentions));
      EXPECT_EQ(verdict, (Json{{"ratio", expected.ratio},
                               {"tooLong", expected.tooLong},
                               {"nearLimit", expected.nearLimit},
                               {"message", expected.message}}));
    }
    const std::string parse = "parseBody";
    const Json parseArgs = {{"body", "*hi* @Bob"}, {"format", "md"}, {"mentions", {{{"id", "b"}, {"name", "Bob"}}}}};
    Task<Json> parsing = surface.call(parse, parseArgs);
    const Json parsed = co_await parsing;
    const std::vector<MentionName> bob = {{"b", "Bob"}};
    // The surface's answer matches parsing directly with the same mention names.
    EXPECT_EQ(parsed, toJson(parseBody("*hi* @Bob", TextFormat::Markdown, bob)));
    EXPECT_TRUE(schema().resultFits(parse, parsed));
    Task<Json> parsingPlain = surface.call(parse, Json{{"body", "*hi*"}});
    const Json plain = co_await parsingPlain;
    EXPECT_EQ(plain, toJson(parseBody("*hi*", TextFormat::Plain)));

    std::vector<Json> list, view, shell;
    // Each watch's stop function is called at once; one value each shows that the current value
    // arrives during watch itself.
    surface.watch("chatList", nullptr, [&](const Json& value) { list.push_back(value); })();
    surface.watch("view", "a", [&](const Json& value) { view.push_back(value); })();
    surface.watch("shell", nullptr, [&](const Json& value) { shell.push_back(value); })();
    EXPECT_EQ(list, std::vector<Json>{Json::array()});
    EXPECT_EQ(view, std::vector<Json>{Json(nullptr)});
    EXPECT_EQ(shell, std::vector<Json>{noCounts()});
  });
}

// The signed-in user's client behind a switch the test flips.
struct SignedInUser {
  std::shared_ptr<MessengerClient> client;
  std::map<int, std::function<void()>> listeners;
  int nextId = 0;

  // current reads the field at call time. changes files listeners under increasing ids, and the
  // returned function removes that one.
  MessengerSource source() {
    return MessengerSource{.current = [this] { return client; },
                           .changes = [this](std::function<void()> listener) {
                             const int id = nextId++;
                             listeners.emplace(id, std::move(listener));
                             return std::function<void()>([this, id] { listeners.erase(id); });
                           }};
  }
  // The client is set before notifying, so every listener reads the new one.
  void become(std::shared_ptr<MessengerClient> next) {
    client = std::move(next);
    for (const auto& [id, listener] : listeners) listener();
  }
};

class ChatsSurfaceSignedIn : public ::testing::Test {
 protected:
  // One group, A, with 2 unread; the shell should then total 2.
  ChatsSurfaceSignedIn() {
    service->addChat(Json{{"id", "A"},
                          {"kind", "group"},
                          {"title", "Climbers"},
                          {"member_count", 2},
                          {"unread", 2},
                          {"members",
                           {{{"user", {{"id", "me"}}}, {"role", "owner"}},
                            {{"user", {{"id", "bob"}, {"display_name", "Bob"}}}, {"role", "member"}}}}});
  }

  // Opens a database in the temporary folder on the worker thread, then starts a real client over
  // the fake service, fake crypto and manual clock, with "me" as the user.
  Task<std::shared_ptr<MessengerClient>> startClient() {
    const std::string name = "velna-me";
    Task<Database> opening = Database::open(folder.path(), name, worker.executor());
    table = co_await opening;
    // A fixed pickle key of kPickleKeySize bytes, each set to 7.
    PickleKeySource pickle = []() -> Task<SecretBytes> { co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 7)); };
    // The token source gives no token.
    auto api = std::make_shared<ApiClient>("https://service.test", [] { return std::optional<std::string>(); }, service);
    auto client = MessengerClient::create({.api = api, .crypto = std::make_shared<testing::FakeChatCrypto>(),
                                           .store = SealedStore(*table, pickle), .clock = clock, .connect = {},
                                           .deviceConfirmed = {}});
    const Json me = {{"id", "me"}, {"display_name", "Me"}};
    Task<void> starting = client->start(me);
    co_await starting;
    co_return client;
  }

  // Takes op and args by value, so they live as long as the coroutine.
  Task<Json> call(Surface& surface, std::string op, Json args) {
    Task<Json> calling = surface.call(std::move(op), std::move(args));
    co_return co_await calling;
  }

  testing::TempFolder folder;
  WorkerThread worker;
  std::optional<Database> table;
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>("me");
  SignedInUser user;
};

TEST_F(ChatsSurfaceSignedIn, WatchesFollowTheUserAndTheOperationsReachTheirClient) {
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    defineChatsSurface(surface, user.source());
    std::vector<Json> list, view, shell;
    // The stop functions are kept and called at the end, after which no listeners may remain.
    const std::function<void()> stopList = surface.watch("chatList", nullptr, [&](const Json& v) { list.push_back(v); });
    const std::function<void()> stopView = surface.watch("view", "A", [&](const Json& v) { view.push_back(v); });
    const std::function<void()> stopShell = surface.watch("shell", nullptr, [&](const Json& v) { shell.push_back(v); });

    Task<std::shared_ptr<MessengerClient>> starting = startClient();
    const std::shared_ptr<MessengerClient> client = co_await starting;
    // Becoming the user notifies the slices; refreshChats then loads chat A from the service.
    user.become(client);
    Task<void> refreshing = client->refreshChats();
    co_await refreshing;
    // Publications arrive asynchronously, so the test waits until the list has rows.
    co_await until([&] { return !list.back().empty(); });
    const Json rows = list.back();
    EXPECT_EQ(rows.size(), 1U);
    if (!rows.empty()) {
      EXPECT_EQ(rows.at(0).at("title"), "Climbers");
    }
    co_await until([&] { return shell.back() == Json{{"unreadTotal", 2}}; });

    const Json openArgs = {{"chatId", "A"}};
    Task<Json> opening = call(surface, "openChat", openArgs);
    const Json opened = co_await opening;
    EXPECT_EQ(opened, nullptr);
    co_await until([&] { return view.back().is_object(); });

    const Json sendArgs = {{"chatId", "A"}, {"content", {{"type", "text"}, {"body", "hi"}}}};
    Task<Json> sending = call(surface, "send", sendArgs);
    const Json sent = co_await sending;
    EXPECT_EQ(sent, "sent");
    // An unsent row has seq 0, so a positive seq on the last row means the service has taken the
    // message.
    co_await until([&] {
      const Json& messages = view.back()["messages"];
      return !messages.empty() && messages.back()["seq"].get<std::int64_t>() > 0;
    });
    EXPECT_EQ(view.back()["messages"].back()["content"]["body"], "hi");
    EXPECT_EQ(service->sends.size(), 1U);
    for (const Json& value : view) EXPECT_TRUE(schema().sliceValueFits("view", value)) << value.dump();
    for (const Json& value : list) EXPECT_TRUE(schema().sliceValueFits("chatList", value)) << value.dump();

    const Json draft = {{"body", "half a thought"}, {"format", "md"}, {"mentions", {"bob"}}};
    const Json blank = {{"body", " "}, {"mentions", Json::array()}};
    // The blank body clears the saved draft, so getDraft answers null afterwards.
    for (const Json& value : {draft, blank}) {
      const Json setArgs = {{"chatId", "A"}, {"value", value}};
      Task<Json> setting = call(surface, "setDraft", setArgs);
      co_await setting;
      Task<Json> getting = call(surface, "getDraft", openArgs);
      const Json kept = co_await getting;
      EXPECT_EQ(kept, value == draft ? draft : Json(nullptr));
    }

    const std::size_t listsBefore = list.size();
    user.become(nullptr);
    // Signing out publishes exactly one new list value: the empty list.
    EXPECT_EQ(list.size(), listsBefore + 1);
    EXPECT_EQ(list.back(), Json::array());
    EXPECT_EQ(view.back(), nullptr);
    EXPECT_EQ(shell.back(), noCounts());
    stopList();
    stopView();
    stopShell();
    // The stops together remove every listener the surface registered with the source.
    EXPECT_TRUE(user.listeners.empty());
    client->stop();
  });
}

// An id from the page that would not stay one segment of a request path is
// refused before the client sees it: no request leaves, nothing is kept.
TEST_F(ChatsSurfaceSignedIn, ABadIdMakesNoRequest) {
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    defineChatsSurface(surface, user.source());
    Task<std::shared_ptr<MessengerClient>> starting = startClient();
    const std::shared_ptr<MessengerClient> client = co_await starting;
    user.become(client);
    Task<void> refreshing = client->refreshChats();
    co_await refreshing;
    const Json content = {{"type", "text"}, {"body", "hi"}};
    // Each value would either leave the path segment or be read as one after decoding.
    for (const std::string bad : {"../../../devices/X", "..", "A/../../devices", "A?x=1", "%2e%2e"}) {
      const std::vector<std::tuple<std::string, std::string, Json>> calls = {
          {"openChat", "chatId", {{"chatId", bad}}},
          {"loadOlder", "chatId", {{"chatId", bad}}},
          {"closeChat", "chatId", {{"chatId", bad}}},
          {"markRead", "chatId", {{"chatId", bad}}},
          {"send", "chatId", {{"chatId", bad}, {"content", content}}},
          {"send", "clientId", {{"chatId", "A"}, {"content", content}, {"clientId", bad}}},
          {"send", "threadRoot", {{"chatId", "A"}, {"content", content}, {"threadRoot", bad}}},
          {"retry", "clientId", {{"chatId", "A"}, {"clientId", bad}}},
          {"discardUnsent", "threadRoot", {{"chatId", "A"}, {"clientId", "c"}, {"threadRoot", bad}}},
          {"react", "messageId", {{"chatId", "A"}, {"messageId", bad}, {"key", "x"}, {"remove", false}}},
          {"edit", "messageId", {{"chatId", "A"}, {"messageId", bad}, {"body", "x"}}},
          {"deleteMessage", "messageId", {{"chatId", "A"}, {"messageId", bad}}},
          {"deleteMessage", "chatId", {{"chatId", bad}, {"messageId", "m1"}}},
          {"getDraft", "chatId", {{"chatId", bad}}},
          {"setDraft", "chatId", {{"chatId", bad}, {"value", nullptr}}},
          {"loadOlder", "rootId", {{"chatId", "A"}, {"rootId", bad}}},
          {"openThread", "rootId", {{"chatId", "A"}, {"rootId", bad}}},
          {"openThread", "chatId", {{"chatId", bad}, {"rootId", "m1"}}},
          {"createDirect", "userId", {{"userId", bad}}},
          {"removeMember", "userId", {{"chatId", "A"}, {"userId", bad}}},
          {"removeMember", "chatId", {{"chatId", bad}, {"userId", "bob"}}},
          {"leaveChat", "chatId", {{"chatId", bad}}},
          {"createInvite", "chatId", {{"chatId", bad}}},
          {"previewInvite", "code", {{"code", bad}}},
          {"joinInvite", "code", {{"code", bad}}},
      };
      for (const auto& [op, arg, args] : calls) {
        // The request count is taken before each call, to show that no request left.
        const std::size_t requestsBefore = service->requestLines.size();
        Task<std::string> calling = testing::failureOf(call(surface, op, args));
        const std::string failure = co_await calling;
        // The failure names both the argument and the operation.
        EXPECT_EQ(failure, "The argument " + arg + " of " + op + " is not a valid id.") << bad;
        EXPECT_EQ(service->requestLines.size(), requestsBefore) << op << " " << bad;
      }
    }
    EXPECT_TRUE(service->sends.empty());
    // No chat's messages were kept by any refused call.
    EXPECT_EQ(client->getState()->messages.size(), 0U);
    user.become(nullptr);
    client->stop();
    // The chat list it keeps must be written before the loop ends.
    Task<void> settling = client->writesSettled();
    co_await settling;
  });
}

// A thread's slice shows its root from the chat's view and its replies; the
// people operations reach the client and answer in the schema's shapes.
TEST_F(ChatsSurfaceSignedIn, ThreadsAndPeopleReachTheirClient) {
  // bob posts a root and then 52 replies to it.
  const std::string root = textField(service->post("A", "bob", "message", Json{{"type", "text"}, {"body", "root"}}), "id");
  for (int i = 1; i <= 52; ++i) {
    service->post("A", "bob", "message", Json{{"type", "text"}, {"body", "r" + std::to_string(i)}}, {}, {}, root);
  }
  // carol can be found by email but is private, so adding her is skipped.
  service->users["carol"] = {{"id", "carol"}, {"display_name", "Carol"}, {"email", "carol@velna.test"}};
  service->privateUsers = {"carol"};
  runOnLoop([&]() -> Task<void> {
    Surface surface(schema());
    defineChatsSurface(surface, user.source());
    Task<std::shared_ptr<MessengerClient>> starting = startClient();
    const std::shared_ptr<MessengerClient> client = co_await starting;
    user.become(client);
    Task<void> refreshing = client->refreshChats();
    co_await refreshing;
    std::vector<Json> thread;
    const std::function<void()> stopThread = surface.watch("thread", root, [&](const Json& v) { thread.push_back(v); });
    // A thread that is not yet loaded reads as null.
    EXPECT_EQ(thread.back(), nullptr);

    Task<Json> openingChat = call(surface, "openChat", Json{{"chatId", "A"}});
    co_await openingChat;
    Task<Json> opening = call(surface, "openThread", Json{{"chatId", "A"}, {"rootId", root}});
    co_await opening;
    // The first page holds 50 of the 52 replies.
    co_await until([&] { return thread.back().is_object() && thread.back()["messages"].size() == 50; });
    EXPECT_EQ(thread.back()["root"]["replyCount"], 52);
    EXPECT_EQ(thread.back()["root"]["plain"], "root");
    EXPECT_TRUE(thread.back()["hasOlder"].get<bool>());
    Task<Json> paging = call(surface, "loadOlder", Json{{"chatId", "A"}, {"rootId", root}});
    co_await paging;
    // Paging once more brings all 52 and leaves no older replies.
    co_await until([&] { return thread.back()["messages"].size() == 52; });
    EXPECT_FALSE(thread.back()["hasOlder"].get<bool>());
    // The thread carries the chat's info, with the role taken from A's members.
    EXPECT_EQ(thread.back()["chat"]["myRole"], "owner");
    for (const Json& value : thread) EXPECT_TRUE(schema().sliceValueFits("thread", value)) << value.dump();

    Task<Json> knowing = call(surface, "knownPeople", Json::object());
    const Json known = co_await knowing;
    // The known people come from the user's chats, so only bob appears.
    EXPECT_EQ(known, (Json::array({{{"id", "bob"}, {"name", "Bob"}, {"avatarUrl", nullptr}}})));
    EXPECT_TRUE(schema().resultFits("knownPeople", known));
    Task<Json> finding = call(surface, "findPeople", Json{{"email", "carol@velna.test"}});
    const Json found = co_await finding;
    EXPECT_EQ(found, (Json::array({{{"id", "carol"}, {"name", "Carol"}, {"avatarUrl", nullptr}}})));
    EXPECT_TRUE(schema().resultFits("findPeople", found));
    Task<Json> creating = call(surface, "createGroup", Json{{"title", "Team"}, {"userIds", {"bob"}}});
    const Json group = co_await creating;
    EXPECT_TRUE(client->getState()->chats.contains(group.get<std::string>()));
    Task<Json> adding = call(surface, "addMembers", Json{{"chatId", group}, {"userIds", {"carol"}}});
    const Json added = co_await adding;
    EXPECT_EQ(added["skipped"], Json::array({"carol"}));
    EXPECT_TRUE(schema().resultFits("addMembers", added));
    Task<Json> removing = call(surface, "removeMember", Json{{"chatId", group}, {"userId", "bob"}});
    co_await removing;
    // After bob's removal, only the user remains in the service's record.
    EXPECT_EQ(memberIds(service->chats[group.get<std::string>()]), std::set<std::string>{"me"});
    Task<Json> inviting = call(surface, "createInvite", Json{{"chatId", group}});
    const Json code = co_await inviting;
    Task<Json> previewing = call(surface, "previewInvite", Json{{"code", code}});
    const Json preview = co_await previewing;
    EXPECT_TRUE(schema().resultFits("previewInvite", preview)) << preview.dump();
    EXPECT_TRUE(preview["known"].get<bool>());
    Task<Json> leaving = call(surface, "leaveChat", Json{{"chatId", group}});
    co_await leaving;
    // Leaving drops the chat from the client's state, and joining by the code gives its id back.
    EXPECT_FALSE(client->getState()->chats.contains(group.get<std::string>()));
    Task<Json> joining = call(surface, "joinInvite", Json{{"code", code}});
    const Json joined = co_await joining;
    EXPECT_EQ(joined, group);
    stopThread();
    user.become(nullptr);
    client->stop();
    Task<void> settling = client->writesSettled();
    co_await settling;
  });
}

}  // namespace
}  // namespace velna::core
