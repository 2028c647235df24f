/*
 * Tests poll tallying against one mixed set of rows. The rows cover overwritten votes, a pending
 * row, another poll's vote, a withdrawal, deleted and sender-less rows, and non-vote content. The
 * file then checks tap toggling in both poll kinds and the summary wording.
 */
#include "core/content/polls.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::core {
namespace {

// Wraps a VoteContent for the given poll id as Content.
Content vote(const char* poll, std::vector<std::int64_t> options) { return VoteContent{poll, std::move(options)}; }

TEST(PollTally, LatestVotePerSenderCounts) {
  const PollContent poll{"Lunch?", {"Pizza", "Soup", "Salad"}, true};
  const auto annFirst = vote("p", {0, 1});
  const auto annLater = vote("p", {2, 2, 7, -1});
  const auto boPending = vote("p", {1});
  const auto boConfirmed = vote("p", {0});
  const auto otherPoll = vote("q", {0});
  const auto cyWithdrawn = vote("p", {});
  const auto deleted = vote("p", {0});
  TextContent greeting;
  greeting.body = "hi";
  const Content text = greeting;
  // Trace: ann's seq 5 vote {2,2,7,-1} comes after seq 3 and cleans to {2}. Bo's pending row sorts
  // after seq 9, so {1} wins. Cy's seq 6 empty vote overwrites and is not counted. The rows for
  // dee, the blank sender and eve are skipped. Result: counts {0,1,1}, two people.
  const std::vector<PollRow> rows = {
      {5, "ann", false, &annLater}, {3, "ann", false, &annFirst}, {0, "bo", false, &boPending},
      {9, "bo", false, &boConfirmed}, {4, "cy", false, &otherPoll}, {6, "cy", false, &cyWithdrawn},
      {7, "dee", true, &deleted},   {8, "", false, &deleted},        {2, "eve", false, &text},
  };
  const auto tally = tallyPoll("p", poll, rows, "bo");
  EXPECT_EQ(tally.counts, (std::vector<std::size_t>{0, 1, 1}));
  EXPECT_EQ(tally.people, 2u);
  EXPECT_EQ(tally.viewerChoice, (std::vector<std::int64_t>{1}));
}

TEST(PollTally, SingleChoiceCountsTheFirstOptionOnly) {
  // An unset multiple flag counts as a single-choice poll.
  const PollContent poll{"Q", {"a", "b", "c"}, std::nullopt};
  const auto choice = vote("p", {9, 2, 0});
  const std::vector<PollRow> rows = {{1, "ann", false, &choice}};
  const auto tally = tallyPoll("p", poll, rows, "ann");
  EXPECT_EQ(tally.counts, (std::vector<std::size_t>{0, 0, 1}));
  EXPECT_EQ(tally.viewerChoice, (std::vector<std::int64_t>{2}));
}

TEST(PollVoting, ChoiceAfterTap) {
  const std::vector<std::int64_t> none;
  const std::vector<std::int64_t> two = {2};
  const std::vector<std::int64_t> zeroTwo = {0, 2};
  EXPECT_EQ(choiceAfterTap(zeroTwo, 1, true), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(choiceAfterTap(zeroTwo, 2, true), (std::vector<std::int64_t>{0}));
  // In a single-choice poll, tapping the chosen option withdraws it. Tapping another option
  // replaces it.
  EXPECT_EQ(choiceAfterTap(two, 2, false), none);
  EXPECT_EQ(choiceAfterTap(two, 0, false), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(choiceAfterTap(none, 1, false), (std::vector<std::int64_t>{1}));
}

TEST(PollSummary, Texts) {
  EXPECT_EQ(pollSummary(0), "No votes yet");
  EXPECT_EQ(pollSummary(1), "1 person has voted. See who.");
  EXPECT_EQ(pollSummary(4), "4 people have voted. See who.");
}

}  // namespace
}  // namespace velna::core
