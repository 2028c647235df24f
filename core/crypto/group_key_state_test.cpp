// The replacement rule of outbound sessions and the stored records it reads.
#include "core/crypto/group_key_state.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

// Tests replacementReason case by case against one base state, and checks that stored records
// survive a write and reparse while odd values read as defaults.
constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

TEST(OutboundReplacement, FollowsEveryRule) {
  OutboundState current;
  current.pickle = "p";
  current.createdAt = 10 * kDay;
  current.count = 99;
  current.members = {"a", "b"};
  current.deviceId = "dev";
  // Copies the base state and applies one change, so each case differs from the base in a single
  // field.
  const auto with = [&](auto change) {
    OutboundState state = current;
    change(state);
    return std::optional<OutboundState>(state);
  };
  struct Case {
    const char* name;
    std::optional<OutboundState> state;
    std::set<std::string> members;
    std::string creator;
    std::int64_t now;
    std::optional<std::string> reason;
  };
  // The base is created at day 10 with 99 messages, so at day 11 it goes on. 100 messages use it
  // up, and day 17 plus 1 ms exceeds the seven-day limit while day 17 exactly does not. The last
  // cases clear the device id, so the creator argument decides.
  const Case cases[] = {
      {"in use", current, {"a", "b"}, "", 11 * kDay, std::nullopt},
      {"a member joined", current, {"a", "b", "c"}, "", 11 * kDay, std::nullopt},
      {"none", std::nullopt, {"a"}, "", 0, "none"},
      {"member gone", current, {"a"}, "", 11 * kDay, "member gone"},
      {"100 messages", with([](OutboundState& s) { s.count = 100; }), {"a", "b"}, "", 11 * kDay, "used up"},
      {"7 days and 1 ms", current, {"a", "b"}, "", 17 * kDay + 1, "too old"},
      {"exactly 7 days", current, {"a", "b"}, "", 17 * kDay, std::nullopt},
      {"another device id", with([](OutboundState& s) { s.deviceId = "old"; }), {"a", "b"}, "dev", 11 * kDay,
       "other device"},
      {"old state, made here", with([](OutboundState& s) { s.deviceId.clear(); }), {"a", "b"}, "dev", 11 * kDay,
       std::nullopt},
      {"old state, made elsewhere", with([](OutboundState& s) { s.deviceId.clear(); }), {"a", "b"}, "old",
       11 * kDay, "other device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replacementReason(c.state, c.members, "dev", c.creator, c.now), c.reason) << c.name;
  }
}

TEST(GroupKeyRecords, SurviveTheStoreAndReadHostileValuesAsEmpty) {
  OutboundState state;
  state.pickle = "p";
  state.count = 3;
  state.sharedWith = {"d1"};
  state.members = {"u1", "u2"};
  state.deviceId = "dev";
  state.sharedAt = {{"u2", 1}};
  const auto read = readOutbound(nlohmann::json::parse(outboundJson(state).dump()));
  ASSERT_TRUE(read);
  EXPECT_EQ(outboundJson(*read), outboundJson(state));

  EXPECT_FALSE(readOutbound(nlohmann::json::array()));
  EXPECT_FALSE(readInbound(nlohmann::json{{"pickle", 5}}));
  // A text where a flag and a count belong reads as false and 0 rather than refusing the record.
  const auto odd = readInbound(nlohmann::json{{"pickle", "p"}, {"unverified", "yes"}, {"at", "now"}});
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->unverified);
  EXPECT_EQ(odd->at, 0);

  // Of the three items, the bare number and the entry without a session id are dropped, leaving
  // only the one with session "s".
  const auto wanted = readWanted(nlohmann::json::array({7, {{"session_id", "s"}, {"lost", true}}, {{"chat_id", "c"}}}));
  ASSERT_EQ(wanted.size(), 1u);
  EXPECT_TRUE(wanted[0].lost);
  EXPECT_EQ(readWanted(wantedJson(wanted))[0].sessionId, "s");
}

}  // namespace
}  // namespace velna::core
