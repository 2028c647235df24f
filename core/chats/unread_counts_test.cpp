// The unread counts: which chats count, and how much each adds.
#include "core/chats/unread_counts.h"

#include <gtest/gtest.h>

#include <limits>

namespace velna::core {
namespace {

constexpr std::string_view kNow = "2026-06-01T12:00:00.000Z";

Json chat(const std::string& id, Json extra) {
  Json record = {{"id", id}, {"kind", "group"}};
  record.update(extra);
  return record;
}

TEST(UnreadCounts, OnlyChatsNeitherMutedArchivedNorChannelsCount) {
  struct Case {
    const char* name;
    Json fields;
    std::int64_t total;
  };
  const std::vector<Case> cases = {
      {"unread", {{"unread", 3}}, 3},
      {"marked unread, nothing new", {{"marked_unread", true}}, 1},
      {"marked unread with unread messages", {{"unread", 2}, {"marked_unread", true}}, 2},
      {"read, last message the user's own", {{"unread", 0}, {"last_message", {{"sender_id", "me"}}}}, 0},
      {"negative count", {{"unread", -5}}, 0},
      {"count of another kind", {{"unread", "7"}}, 0},
      {"muted", {{"unread", 4}, {"muted_until", "2026-06-02T00:00:00.000Z"}}, 0},
      {"muted and marked", {{"marked_unread", true}, {"muted_until", "9999-12-31T23:59:59Z"}}, 0},
      {"mute ended", {{"unread", 4}, {"muted_until", "2026-05-31T00:00:00.000Z"}}, 4},
      {"mute ended, written with an offset", {{"unread", 4}, {"muted_until", "2026-06-01T13:30:00+02:00"}}, 4},
      {"muted, written with an offset", {{"unread", 4}, {"muted_until", "2026-06-01T11:30:00-01:00"}}, 0},
      {"mute that is not an instant", {{"unread", 4}, {"muted_until", "forever"}}, 4},
      {"archived", {{"unread", 4}, {"archived", true}}, 0},
      {"channel", {{"unread", 4}, {"kind", "channel"}}, 0},
      {"direct", {{"unread", 1}, {"kind", "direct"}}, 1},
      {"self", {{"unread", 1}, {"kind", "self"}}, 1},
  };
  for (const Case& c : cases) {
    ClientState state;
    state.chats["a"] = chat("a", c.fields);
    EXPECT_EQ(unreadTotal(state, kNow), c.total) << c.name;
  }
}

TEST(UnreadCounts, TheTotalAddsTheCountingChatsAndStopsAtTheLargestExactNumber) {
  ClientState state;
  state.chats["a"] = chat("a", {{"unread", 2}});
  state.chats["b"] = chat("b", {{"marked_unread", true}});
  state.chats["c"] = chat("c", {{"unread", 9}, {"archived", true}});
  state.chats["d"] = chat("d", {{"unread", 5}, {"kind", "channel"}});
  EXPECT_EQ(unreadTotal(state, kNow), 3);

  state.chats["e"] = chat("e", {{"unread", std::numeric_limits<std::int64_t>::max()}});
  state.chats["f"] = chat("f", {{"unread", std::numeric_limits<std::int64_t>::max()}});
  EXPECT_EQ(unreadTotal(state, kNow), kLargestExactCount);
}

}  // namespace
}  // namespace velna::core
