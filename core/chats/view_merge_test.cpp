#include "core/chats/view_merge.h"

#include <gtest/gtest.h>

#include "core/chats/records.h"

namespace velna::core {
namespace {

Json row(std::int64_t seq, std::string sender = "alice", std::string clientId = {}) {
  Json stored = {{"id", seq ? "m" + std::to_string(seq) : "local:" + clientId},
                 {"client_id", clientId.empty() ? "c" + std::to_string(seq) : clientId},
                 {"chat_id", "chat"},
                 {"seq", seq},
                 {"sender_id", sender},
                 {"kind", "message"}};
  Json display = displayRow(stored);
  display["content"] = Json{{"type", "text"}, {"body", "hi"}};
  return display;
}

DecodedRelation relation(std::string kind, std::string target, std::string sender, std::optional<Content> content) {
  return {.kind = std::move(kind), .seq = 99, .targetId = std::move(target), .senderId = std::move(sender),
          .content = std::move(content)};
}

std::vector<std::string> ids(const View& view) {
  std::vector<std::string> out;
  for (const Json& r : view) out.push_back(r["id"]);
  return out;
}

TEST(MergeIntoView, RowsAreOrderedDeduplicatedAndReplaceTheirEchoes) {
  const struct {
    const char* name;
    View view;
    std::vector<Json> rows;
    std::vector<std::string> expected;
  } cases[] = {
      {"appends in seq order", {row(1)}, {row(3), row(2)}, {"m1", "m2", "m3"}},
      {"a seq already confirmed is not added twice", {row(1), row(2)}, {row(2), row(3)}, {"m1", "m2", "m3"}},
      {"the confirmed row takes the echo's place", {row(1), row(0, "me", "x")}, {row(2, "me", "x")}, {"m1", "m2"}},
      {"an echo left beside its confirmed row goes", {row(2, "me", "x"), row(0, "me", "x")}, {row(2, "me", "x")},
       {"m2"}},
      {"echoes stay after every confirmed row", {row(0, "me", "y"), row(1)}, {row(5)}, {"m1", "m5", "local:y"}},
      {"a confirmation goes before the echoes still waiting",
       {row(1), row(0, "me", "x"), row(0, "me", "y"), row(0, "me", "z")}, {row(2, "me", "y")},
       {"m1", "m2", "local:x", "local:z"}},
      {"newer rows confirm their echoes in order", {row(1), row(0, "me", "x"), row(0, "me", "y")},
       {row(2, "me", "x"), row(3, "me", "y"), row(4)}, {"m1", "m2", "m3", "m4"}},
      {"an older row among newer ones is sorted in", {row(1), row(3), row(0, "me", "x")},
       {row(2), row(4, "me", "x")}, {"m1", "m2", "m3", "m4"}},
  };
  for (const auto& c : cases) {
    View rows = c.rows;
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) { return a["seq"] < b["seq"]; });
    EXPECT_EQ(ids(mergeIntoView(c.view, {.rows = rows, .relations = {}})), c.expected) << c.name;
  }
}

TEST(MergeIntoView, RelationsReachRowsOfTheSameBatch) {
  const View merged = mergeIntoView({row(1)}, {.rows = {row(2)}, .relations = {relation("delete", "m2", "", {})}});
  ASSERT_EQ(ids(merged), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(merged[1]["deleted"], true);
}

TEST(HasConfirmedSeq, FindsOnlyConfirmedSeqs) {
  const View view{row(1), row(3), row(5), row(0, "me", "x")};
  for (const auto& [seq, expected] : std::vector<std::pair<std::int64_t, bool>>{
           {0, false}, {1, true}, {2, false}, {3, true}, {5, true}, {6, false}}) {
    EXPECT_EQ(hasConfirmedSeq(view, seq), expected) << seq;
  }
  EXPECT_FALSE(hasConfirmedSeq({}, 1));
}

TEST(ApplyRelation, EditsReactionsAndDeletionsChangeOnlyWhatTheRulesAllow) {
  const Content editByAlice = EditContent{.body = "fixed", .format = TextFormat::Markdown, .mentions = {{"bob"}}};
  const struct {
    const char* name;
    std::vector<DecodedRelation> relations;
    Json expectEdited;
    Json expectReactions;
    bool expectDeleted;
  } cases[] = {
      {"an edit by the sender applies", {relation("edit", "m1", "alice", editByAlice)}, "fixed", Json::object(), false},
      {"an edit by someone else changes nothing", {relation("edit", "m1", "mallory", editByAlice)}, nullptr,
       Json::object(), false},
      {"an edit that failed to decrypt is ignored", {relation("edit", "m1", "alice", std::nullopt)}, nullptr,
       Json::object(), false},
      {"a second reaction moves the sender to the new key",
       {relation("reaction", "m1", "bob", ReactionContent{"👍", std::nullopt}),
        relation("reaction", "m1", "carol", ReactionContent{"👍", std::nullopt}),
        relation("reaction", "m1", "bob", ReactionContent{"🎉", std::nullopt})},
       nullptr, Json{{"👍", {"carol"}}, {"🎉", {"bob"}}}, false},
      {"removing the last reaction drops the key",
       {relation("reaction", "m1", "bob", ReactionContent{"👍", std::nullopt}),
        relation("reaction", "m1", "bob", ReactionContent{"👍", true})},
       nullptr, Json::object(), false},
      {"a reaction to another message leaves this one", {relation("reaction", "m9", "bob", ReactionContent{"👍", {}})},
       nullptr, Json::object(), false},
      {"a deletion drops content and reactions",
       {relation("reaction", "m1", "bob", ReactionContent{"👍", std::nullopt}), relation("delete", "m1", "", {})},
       nullptr, Json::object(), true},
  };
  for (const auto& c : cases) {
    View view{row(1)};
    for (const auto& r : c.relations) applyRelation(view, r);
    const Json& target = view[0];
    EXPECT_EQ(target["edited"], c.expectEdited) << c.name;
    EXPECT_EQ(target["reactions"], c.expectReactions) << c.name;
    EXPECT_EQ(target["deleted"], c.expectDeleted) << c.name;
    if (c.expectDeleted) {
      EXPECT_TRUE(target["content"].is_null()) << c.name;
      EXPECT_EQ(target["problem"], "deleted") << c.name;
    }
  }
}

TEST(ApplyRelation, AnEditReplacesTheMentionsAndFormatOfATextTarget) {
  View view{row(1)};
  view[0]["content"]["mentions"] = {"carol"};
  applyRelation(view, relation("edit", "m1", "alice", EditContent{.body = "b", .format = TextFormat::Markdown, .mentions = {}}));
  EXPECT_EQ(view[0]["editedFormat"], "md");
  EXPECT_FALSE(view[0]["content"].contains("mentions"));
  applyRelation(view, relation("edit", "m1", "alice", EditContent{.body = "c", .format = TextFormat::Plain, .mentions = {{"dan"}}}));
  EXPECT_FALSE(view[0].contains("editedFormat"));
  EXPECT_EQ(view[0]["content"]["mentions"], Json({"dan"}));
}

TEST(ConfirmedTail, KeepsTheLastConfirmedRowsOnly) {
  View view;
  for (int seq = 1; seq <= 5; ++seq) view.push_back(row(seq));
  view.push_back(row(0, "me", "e"));
  const Json tail = confirmedTail(view, 3);
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0]["seq"], 3);
  EXPECT_EQ(tail[2]["seq"], 5);
}

}  // namespace
}  // namespace velna::core
