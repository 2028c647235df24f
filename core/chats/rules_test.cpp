// The small rules the client is built from: retries, statuses, the chat
// list's order, system texts and reading untrusted records.
#include <gtest/gtest.h>

#include <functional>

#include "core/chats/chat_list.h"
#include "core/chats/chat_preview.h"
#include "core/chats/message_status.h"
#include "core/chats/records.h"
#include "core/chats/send_rules.h"
#include "core/chats/system_text.h"
#include "core/content/forwarding.h"
#include "core/content/size_rule.h"
#include "core/content/validator.h"

namespace velna::core {
namespace {

// Each pair is a status and whether isRejection must call it final. 399, 400 and 499 pin both ends
// of the client-error range. 408 and 429 sit inside that range yet stay retryable, and 5xx
// statuses are always retried.
TEST(SendRules, RejectionsAreClientErrorsButTimeoutsAndRateLimits) {
  // A 401 is the token's fault, not the message's: it waits for a new sign-in.
  const std::pair<int, bool> cases[] = {{400, true},  {403, true},  {404, true},  {422, true},
                                        {499, true},  {401, false}, {408, false}, {429, false},
                                        {500, false}, {503, false}, {399, false}};
  for (const auto& [status, rejected] : cases) EXPECT_EQ(isRejection(status), rejected) << status;
}

TEST(SendRules, RetriesDoubleFromOneSecondUpToThirty) {
  // Misses 0 to 4 double from 1000 to 16000. At misses 5 the doubling reaches 32000, which min()
  // trims to 30000, and misses 6 stays at 30000.
  const long long expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  for (unsigned misses = 0; misses < std::size(expected); ++misses) {
    EXPECT_EQ(retryDelay(misses).count(), expected[misses]) << misses;
  }
  // With a huge miss count the loop stops doubling as soon as the delay reaches the cap, so the
  // answer is still 30000.
  EXPECT_EQ(retryDelay(4000).count(), 30000);
}

TEST(SendRules, OutboxKindFollowsTheContent) {
  // Every valid kind other than notice and vote falls to Message. The last case has no body, so
  // validateContent refuses it and no kind comes back at all.
  const std::pair<Json, std::optional<MessageKind>> cases[] = {
      {{{"type", "text"}, {"body", "hi"}}, MessageKind::Message},
      {{{"type", "notice"}, {"event", "ostrune_asked"}}, MessageKind::Notice},
      {{{"type", "vote"}, {"poll_id", "p"}, {"options", {0}}}, MessageKind::Vote},
      {{{"type", "text"}}, std::nullopt},  // not valid
  };
  for (const auto& [content, kind] : cases) EXPECT_EQ(outboxKind(content), kind) << content.dump();
}

// The composer's limit holds for every sender of the core: a text or an edit
// the estimate puts above the most that can be sent is refused with the
// text the composer shows.
TEST(SendRules, TextsTooLongToSendAreRefusedWithTheComposersText) {
  // 97000 characters stay under the limit, while 300000 are far above it.
  const std::string fits(97000, 'a');
  const std::string tooLong(300000, 'a');
  // The expected text comes from checkSize with zero mentions, which matches what the size check
  // measures for a text without mentions or a preview. The ASSERT then pins that text once, so the
  // loop below compares against the size rule's own wording.
  const std::string expected = checkSize(tooLong, 0).message;
  ASSERT_EQ(expected, "Too long to send. Remove about 202,257 characters.");
  EXPECT_EQ(outboxKind({{"type", "text"}, {"body", fits}}), MessageKind::Message);
  const Json tooLongContents[] = {
      {{"type", "text"}, {"body", tooLong}},
      {{"type", "edit"}, {"body", tooLong}},
  };
  for (const Json& content : tooLongContents) {
    // validateContent accepts both contents, so the refusal must come from requireSendableSize.
    // Reaching ADD_FAILURE means the size rule let the body through.
    try {
      const auto valid = validateContent(content);
      ASSERT_TRUE(valid);
      requireSendableSize(*valid);
      ADD_FAILURE() << "not refused: " << textField(content, "type");
    } catch (const ContentError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
  // outboxKind runs the same size check after validation, so an oversized text throws instead of
  // returning nullopt.
  EXPECT_THROW(outboxKind(tooLongContents[0]), ContentError);
}

// c has the oldest date but is pinned, so it leads. b's later timestamp beats a's. d has no
// last_message_at and ends last. The timestamps compare as text, which for this fixed ISO form
// matches time order.
TEST(ChatList, PinnedFirstThenNewestByText) {
  const std::map<std::string, ChatRecord> chats = {
      {"a", Json{{"last_message_at", "2027-01-01T10:00:00Z"}}},
      {"b", Json{{"last_message_at", "2027-01-02T10:00:00Z"}}},
      {"c", Json{{"last_message_at", "2026-01-01T10:00:00Z"}, {"pinned", true}}},
      {"d", Json::object()},
  };
  EXPECT_EQ(chatOrder(chats), (std::vector<std::string>{"c", "b", "a", "d"}));
}

TEST(ChatList, OrderIsReadAgainOnlyWhenWhatItReadsChanged) {
  const std::map<std::string, ChatRecord> before = {
      {"a", Json{{"last_message_at", "2027-01-01T10:00:00Z"}, {"unread", 0}}},
      {"b", Json{{"last_message_at", "2027-01-02T10:00:00Z"}}},
  };
  struct Case {
    const char* change;
    std::function<void(std::map<std::string, ChatRecord>&)> apply;
    bool differs;
  };
  // The unread case changes a field the order does not read, so it must not ask for a re-sort. The
  // last case keeps the chat count at two, so a check on the count alone would miss that the set
  // of chats changed.
  const std::vector<Case> cases = {
      {"nothing", [](auto&) {}, false},
      {"an equal record put again", [](auto& c) { c["a"] = Json(c["a"]); }, false},
      {"unread", [](auto& c) { c["a"] = Json{{"last_message_at", "2027-01-01T10:00:00Z"}, {"unread", 3}}; }, false},
      {"newer message", [](auto& c) { c["a"] = Json{{"last_message_at", "2027-01-03T10:00:00Z"}}; }, true},
      {"pinned", [](auto& c) { c["b"] = Json{{"last_message_at", "2027-01-02T10:00:00Z"}, {"pinned", true}}; }, true},
      {"a chat went", [](auto& c) { c.erase("a"); }, true},
      {"a chat came", [](auto& c) { c["c"] = Json::object(); }, true},
      {"one came, one went", [](auto& c) {
         c.erase("a");
         c["c"] = Json{{"last_message_at", "2027-01-01T10:00:00Z"}, {"unread", 0}};
       }, true},
  };
  for (const Case& c : cases) {
    auto after = before;
    c.apply(after);
    EXPECT_EQ(orderMayDiffer(before, after), c.differs) << c.change;
  }
}

TEST(ChatList, ClearingDropsConfirmedRowsUpToTheMarkAndKeepsEchoes) {
  // Seq 0 marks a row the server has not confirmed. With the mark at 2, seqs 1 and 2 go, 3 is past
  // the mark and stays, and the echo stays too, with the kept rows in their old order.
  const View view = {{{"seq", 1}}, {{"seq", 2}}, {{"seq", 3}}, {{"seq", 0}}};
  const View kept = pruneCleared(view, 2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["seq"], 3);
  EXPECT_EQ(kept[1]["seq"], 0);
}

TEST(ChatList, ANewerConversationMessageMovesTheRowOn) {
  const Json chat = {{"id", "c"}, {"last_seq", 4}, {"unread", 2}};
  const auto message = [](std::int64_t seq, const char* sender, const char* kind, bool deleted, const char* root) {
    Json record = {{"id", "m"},        {"chat_id", "c"},  {"seq", seq},         {"sender_id", sender},
                   {"kind", kind},     {"deleted", deleted}, {"created_at", "2027-01-02T00:00:00Z"}};
    if (*root) record["thread_root"] = root;
    return record;
  };
  struct Case {
    const char* name;
    Json message;
    std::int64_t unread;  // -1: the row stays
  };
  // The chat starts at last_seq 4 with unread 2. Another sender's message at seq 5 raises unread
  // to 3, while the user's own message or a deleted one keeps 2. A message at seq 4, a reaction
  // kind and a thread reply give no new row.
  const Case cases[] = {
      {"from someone else", message(5, "bob", "message", false, ""), 3},
      {"own", message(5, "me", "message", false, ""), 2},
      {"deleted", message(5, "bob", "message", true, ""), 2},
      {"not newer", message(4, "bob", "message", false, ""), -1},
      {"a relation", message(5, "bob", "reaction", false, ""), -1},
      {"a thread reply", message(5, "bob", "message", false, "r"), -1},
  };
  for (const Case& c : cases) {
    const std::optional<Json> row = rowWithNewest(chat, c.message, "me");
    ASSERT_EQ(row.has_value(), c.unread >= 0) << c.name;
    if (!row) continue;
    EXPECT_EQ((*row)["unread"], c.unread) << c.name;
    EXPECT_EQ((*row)["last_seq"], 5) << c.name;
    EXPECT_EQ((*row)["last_message"], c.message) << c.name;
    EXPECT_EQ((*row)["last_message_at"], "2027-01-02T00:00:00Z") << c.name;
  }
  // A null chat gives no row at all.
  EXPECT_FALSE(rowWithNewest(nullptr, message(5, "bob", "message", false, ""), "me"));
}

TEST(ChatPreview, EditsShowAndAlbumsCountTheirLoadedMembers) {
  const auto media = [](const char* kind, int index, const char* album) {
    Json content = {{"type", "media"},
                    {"kind", kind},
                    {"media", {{"key", "k"}, {"file_key", "f"}, {"iv", "i"}, {"sha256", "h"}, {"mime", "image/png"}}}};
    if (*album) content["album"] = {{"id", album}, {"index", index}, {"count", 2}};
    return Json{{"id", std::string("m") + std::to_string(index)}, {"senderId", "bob"}, {"deleted", false},
                {"content", content}};
  };
  Json edited = {{"id", "t"}, {"senderId", "bob"}, {"deleted", false},
                 {"content", {{"type", "text"}, {"body", "first"}}}, {"edited", "*second*"}, {"editedFormat", "md"}};
  Json deleted = {{"id", "d"}, {"senderId", "bob"}, {"deleted", true}, {"content", nullptr}};
  const View album = {media("photo", 0, "a1"), media("video", 1, "a1")};
  const View otherAlbum = {media("photo", 0, "a2"), media("video", 1, "a1")};
  struct Case {
    const char* name;
    Json row;
    const View* view;
    std::string text;
    std::string type;
  };
  // The edit's markdown shows without its asterisks, and a deleted row has no type. With both a1
  // members loaded, the preview counts each kind. otherAlbum has only one a1 member, so the
  // preview falls back to the album's stated count of 2, just as it does with no view.
  const Case cases[] = {
      {"latest edit", edited, nullptr, "second", "text"},
      {"deleted", deleted, nullptr, "Message deleted", ""},
      {"album loaded", album[1], &album, "1 photo and a video", "media"},
      {"album not loaded", album[1], nullptr, "2 photos and videos", "media"},
      {"another album's member", otherAlbum[1], &otherAlbum, "2 photos and videos", "media"},
      {"no album", media("photo", 0, ""), nullptr, "Photo", "media"},
  };
  const Json chat = {{"id", "c"}, {"members", Json::array()}};
  for (const Case& c : cases) {
    const RowPreview preview = rowPreview(c.row, c.view, chat, "me");
    EXPECT_EQ(preview.text, c.text) << c.name;
    EXPECT_EQ(preview.type, c.type) << c.name;
  }
}

TEST(MessageStatus, FromTheLowestMarkOfTheOtherMembers) {
  const auto member = [](const char* id, int read, int delivered) {
    return Json{{"user", {{"id", id}}}, {"read_seq", read}, {"delivered_seq", delivered}};
  };
  const Json chat = {{"members", {member("me", 0, 0), member("b", 3, 5), member("c", 4, 4)}}};
  View view;
  for (int seq = 2; seq <= 6; ++seq) view.push_back({{"seq", seq}, {"senderId", "me"}});
  view.push_back({{"seq", 1}, {"senderId", "b"}});
  view.push_back({{"seq", 0}, {"senderId", "me"}, {"status", "sending"}});
  applyStatuses(view, chat, "me");
  // Among the other members the lowest read mark is 3 and the lowest delivered mark is 4. So seqs
  // 2 and 3 are read, 4 is delivered, and 5 and 6 are sent. The user's own marks of 0 are not
  // counted, b's message gets no status, and the local echo keeps sending.
  const char* expected[] = {"read", "read", "delivered", "sent", "sent"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view[i]["status"], expected[i]) << i;
  EXPECT_FALSE(view[5].contains("status"));
  EXPECT_EQ(view[6]["status"], "sending");

  // With no other member there is no mark to reach, so the message stays sent.
  View alone = {{{"seq", 1}, {"senderId", "me"}}};
  applyStatuses(alone, Json{{"members", {member("me", 0, 0)}}}, "me");
  EXPECT_EQ(alone[0]["status"], "sent");
}

TEST(SystemText, NamesMembersAndFollowsTheChatKind) {
  const Json group = {{"kind", "group"},
                      {"members", {{{"user", {{"id", "u1"}, {"display_name", "Ada Lovelace"}}}},
                                   {{"user", {{"id", "u2"}, {"display_name", "  "}}}}}}};
  Json channel = group;
  channel["kind"] = "channel";
  // u1's display name shortens to its first word. u2's blank name and the unknown zz both read as
  // Someone, and me reads as You. A seconds value given as text still counts. An unknown event or
  // a non-object record yields empty text.
  const struct {
    Json system;
    const Json& chat;
    const char* text;
  } cases[] = {
      {{{"event", "created"}, {"actor", "me"}, {"title", "news"}}, channel, "You created #news"},
      {{{"event", "created"}, {"actor", "u1"}}, group, "Ada created the group"},
      {{{"event", "renamed"}, {"actor", "u1"}, {"title", "T"}}, group, "Ada renamed the group to T"},
      {{{"event", "member_added"}, {"actor", "u1"}, {"target", "u2"}}, group, "Ada added Someone"},
      {{{"event", "member_removed"}, {"actor", "zz"}, {"target", "me"}}, group, "Someone removed You"},
      {{{"event", "role_changed"}, {"target", "u1"}, {"role", "admin"}}, group, "Ada is now an admin"},
      {{{"event", "role_changed"}, {"target", "u1"}, {"role", "member"}}, group, "Ada is no longer an admin"},
      {{{"event", "assistant"}, {"actor", "u1"}, {"allowed", "off"}}, group, "Ada turned off Ostrune for this chat"},
      {{{"event", "shared"}, {"actor", "u1"}, {"space", "Ops"}}, channel, "Ada added this channel to Ops"},
      {{{"event", "photo"}, {"actor", "u1"}}, channel, "Ada changed the channel photo"},
      {{{"event", "disappearing"}, {"actor", "u1"}, {"seconds", 0}}, group, "Ada turned off disappearing messages"},
      {{{"event", "disappearing"}, {"actor", "u1"}, {"seconds", "86400"}}, group,
       "Ada turned on disappearing messages"},
      {{{"event", "backup_recovery"}}, group, "Velna support started a recovery of your message history"},
      {{{"event", "something_new"}}, group, ""},
      {Json::array(), group, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemDescription(c.system, c.chat, "me"), c.text) << c.system.dump();
}

TEST(Records, StoredMessagesNeedIdentityAndOrderAndLoseMistypedFields) {
  const Json good = {{"id", "m1"}, {"chat_id", "c"}, {"seq", 1}, {"kind", "message"}};
  // A seq of 0 or 1.5 fails, as do an empty id and a missing chat_id or kind. A non-object record
  // fails too.
  const std::pair<Json, bool> cases[] = {
      {good, true},
      {{{"id", "m1"}, {"chat_id", "c"}, {"seq", 0}, {"kind", "message"}}, false},
      {{{"id", "m1"}, {"chat_id", "c"}, {"seq", 1.5}, {"kind", "message"}}, false},
      {{{"id", ""}, {"chat_id", "c"}, {"seq", 1}, {"kind", "message"}}, false},
      {{{"id", "m1"}, {"seq", 1}, {"kind", "message"}}, false},
      {{{"id", "m1"}, {"chat_id", "c"}, {"seq", 1}}, false},
      {Json::array(), false},
  };
  for (const auto& [record, accepted] : cases) EXPECT_EQ(readStoredMessage(record).has_value(), accepted) << record;
  // A textual deleted and a numeric sender_id are dropped rather than failing the whole record,
  // while an unknown field passes through unchanged.
  Json mistyped = good;
  mistyped["deleted"] = "yes";
  mistyped["sender_id"] = 7;
  mistyped["extra"] = 1;
  const Json read = *readStoredMessage(mistyped);
  EXPECT_FALSE(read.contains("deleted"));
  EXPECT_FALSE(read.contains("sender_id"));
  EXPECT_EQ(read["extra"], 1);
}

TEST(Records, TextIsReadsLikeTextField) {
  const Json record = {{"id", "m1"}, {"seq", 3}, {"empty", ""}};
  const struct {
    Json record;
    const char* field;
    const char* value;
  } cases[] = {{record, "id", "m1"}, {record, "id", "m2"},  {record, "id", ""}, {record, "seq", "3"},
               {record, "seq", ""},  {record, "none", ""},  {record, "empty", ""}, {Json::array(), "id", ""}};
  // textIs is checked against textField for each pair, including a number field, a missing field,
  // an empty field and a non-object record, so the two helpers cannot disagree.
  for (const auto& c : cases) {
    EXPECT_EQ(textIs(c.record, c.field, c.value), textField(c.record, c.field) == c.value) << c.field << "=" << c.value;
  }
}

TEST(Records, PresenceKeepsWhatIsOfTheRightKind) {
  // Fields of the wrong type fall back to false and an empty time rather than refusing the record.
  // Only a non-object record gives no presence.
  const std::pair<Json, std::optional<Presence>> cases[] = {
      {{{"online", true}, {"last_seen", "2027-01-01T00:00:00Z"}}, Presence{true, "2027-01-01T00:00:00Z"}},
      {{{"online", "yes"}, {"last_seen", 5}}, Presence{false, ""}},
      {Json::array(), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [record, presence] : cases) EXPECT_EQ(readPresence(record), presence) << record.dump();
}

TEST(Records, ChatsKeepOnlyMembersWithIdsAndAReadableLastMessage) {
  const Json chat = {{"id", "c"},
                     {"members", {{{"user", {{"id", "u"}}}, {"read_seq", -1}}, {{"user", 5}}, 3}},
                     {"last_message", {{"id", "m"}}},
                     {"cleared_seq", "2"}};
  // Of the three members, only the one whose user has an id survives, and its negative read_seq is
  // dropped. The last message lacks the fields a stored message needs, and a textual cleared_seq
  // goes too.
  const Json read = *readChatRecord(chat);
  ASSERT_EQ(read["members"].size(), 1u);
  EXPECT_FALSE(read["members"][0].contains("read_seq"));
  EXPECT_FALSE(read.contains("last_message"));
  EXPECT_FALSE(read.contains("cleared_seq"));
  // A chat whose id is not text is refused whole.
  EXPECT_FALSE(readChatRecord(Json{{"id", 3}}));
}

}  // namespace
}  // namespace velna::core
