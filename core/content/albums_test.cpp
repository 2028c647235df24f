/*
 * Tests album planning with a byte source that counts up, so ids are predictable. It then checks
 * display grouping and preview wording against tables.
 */
#include "core/content/albums.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace velna::core {
namespace {

// Deterministic "random" bytes: 0, 1, 2, ... across calls.
RandomBytes counting() {
  // next lives in the lambda and carries over between calls, so a second album id continues from
  // where the first stopped.
  return [next = std::uint8_t{0}](std::span<std::uint8_t> out) mutable {
    for (auto& byte : out) byte = next++;
  };
}

TEST(PlanAlbums, ElevenPhotosMakeAnAlbumOfTenAndASinglePhoto) {
  const auto plan = planAlbums(11, counting());
  ASSERT_EQ(plan.size(), 11u);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(plan[i]);
    // Bytes 0 to 8, two hex digits each.
    EXPECT_EQ(plan[i]->id, "000102030405060708");
    EXPECT_EQ(plan[i]->index, i);
    EXPECT_EQ(plan[i]->count, 10);
  }
  EXPECT_FALSE(plan[10]);
}

TEST(PlanAlbums, GroupsGetTheirOwnIds) {
  const auto plan = planAlbums(12, counting());
  ASSERT_TRUE(plan[10] && plan[11]);
  // The second group's id continues with bytes 9 to 17, which are 09 to 11 in hex.
  EXPECT_EQ(plan[10]->id, "090a0b0c0d0e0f1011");
  EXPECT_EQ(plan[11]->index, 1);
  EXPECT_EQ(plan[11]->count, 2);
  EXPECT_FALSE(planAlbums(1, counting())[0]);
  EXPECT_TRUE(planAlbums(0, counting()).empty());
}

// Renders groups as text: album members in brackets, commas between positions, and a space after
// each group.
std::string show(const std::vector<DisplayGroup>& groups) {
  std::string out;
  for (const auto& group : groups) {
    out += group.isAlbum ? "[" : "";
    for (std::size_t i = 0; i < group.messages.size(); ++i) {
      out += (i > 0 ? "," : "") + std::to_string(group.messages[i]);
    }
    out += group.isAlbum ? "] " : " ";
  }
  return out;
}

TEST(GroupAlbums, Table) {
  const Album a0{"a", 0, 3}, a1{"a", 1, 3}, a2{"a", 2, 3};
  const Album b0{"b", 0, 2}, b1{"b", 1, 2};
  struct Case {
    const char* name;
    std::vector<AlbumMember> messages;
    const char* expected;
  };
  // Results list input positions. In "ordered by index" the inputs hold indices 2, 0 and 1, so
  // sorting by index gives positions 1, 2, 0. In "repeated index" the second a0 cannot join, so 0
  // stands alone. In "partial album" b0 has another id and ends a's group of two.
  const std::vector<Case> cases = {
      {"in order", {{&a0, "u"}, {&a1, "u"}, {&a2, "u"}}, "[0,1,2] "},
      {"ordered by index", {{&a2, "u"}, {&a0, "u"}, {&a1, "u"}}, "[1,2,0] "},
      {"no album between", {{&a0, "u"}, {nullptr, "u"}, {&a1, "u"}}, "0 1 2 "},
      {"other sender", {{&a0, "u"}, {&a1, "v"}, {&a2, "u"}}, "0 1 2 "},
      {"repeated index", {{&a0, "u"}, {&a0, "u"}, {&a1, "u"}}, "0 [1,2] "},
      {"deleted member", {{&a0, "u"}, {&a1, "u", true}, {&a2, "u"}}, "0 1 2 "},
      {"closes at its count", {{&b0, "u"}, {&b1, "u"}, {&b0, "u"}, {&b1, "u"}}, "[0,1] [2,3] "},
      {"partial album", {{&a0, "u"}, {&a2, "u"}, {&b0, "u"}}, "[0,1] 2 "},
  };
  for (const auto& c : cases) EXPECT_EQ(show(groupAlbums(c.messages)), c.expected) << c.name;
}

TEST(AlbumPreview, Table) {
  using K = MediaKind;
  EXPECT_EQ(albumPreview(3, std::vector{K::Photo, K::Photo, K::Photo}), "3 photos");
  EXPECT_EQ(albumPreview(2, std::vector{K::Video, K::Video}), "2 videos");
  EXPECT_EQ(albumPreview(3, std::vector{K::Photo, K::Video, K::Photo}), "2 photos and a video");
  EXPECT_EQ(albumPreview(3, std::vector{K::Video, K::Photo, K::Video}), "1 photo and 2 videos");
  // Only two kinds are known for an album of three, so the generic wording is expected.
  EXPECT_EQ(albumPreview(3, std::vector{K::Photo, K::Photo}), "3 photos and videos");
}

}  // namespace
}  // namespace velna::core
