// The device's arrangement of spaces, over preferences held in memory.
#include "core/spaces/space_layout.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

Space space(const std::string& id) {
  Space made;
  made.id = id;
  return made;
}

std::vector<std::string> ids(const std::vector<Space>& spaces) {
  std::vector<std::string> out;
  for (const Space& s : spaces) out.push_back(s.id);
  return out;
}

TEST(SpaceLayout, ListedSpacesComeFirstThenTheServicesOrder) {
  const std::vector<Space> served = {space("a"), space("b"), space("c"), space("d")};
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{}, {"a", "b", "c", "d"}},
      {{"c", "a"}, {"c", "a", "b", "d"}},
      {{"gone", "d"}, {"d", "a", "b", "c"}},
      {{"d", "c", "b", "a"}, {"d", "c", "b", "a"}},
  };
  for (const auto& [order, shown] : cases) EXPECT_EQ(ids(inLocalOrder(served, order)), shown);
}

TEST(SpaceLayout, KeptPerUserUnderTheirKeys) {
  Preferences preferences = Preferences::inMemory();
  SpaceLayout layout(preferences);
  int changes = 0;
  const auto stop = layout.subscribe([&] { ++changes; });
  layout.setOrder("u1", {"s2", "s1"});
  layout.setFolded("u1", {"s1:Channels"});
  layout.rememberChannel("u1", "s1", "c1");
  layout.rememberChannel("u1", "s2", "c7");
  layout.rememberChannel("u1", "s1", "c1");  // the same again changes nothing
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(layout.order("u1"), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(layout.folded("u1"), (std::vector<std::string>{"s1:Channels"}));
  EXPECT_EQ(layout.lastChannels("u1"), (std::map<std::string, std::string>{{"s1", "c1"}, {"s2", "c7"}}));
  EXPECT_EQ(preferences.get("velna.spaces.last.u1"), R"({"s1":"c1","s2":"c7"})");
  EXPECT_TRUE(layout.order("u2").empty());
  stop();
  layout.setOrder("u1", {});
  EXPECT_EQ(changes, 4);
}

TEST(SpaceLayout, KeptValuesOfTheWrongShapeReadAsNothing) {
  Preferences preferences = Preferences::inMemory();
  preferences.set("velna.spaces.order.u1", "not json");
  preferences.set("velna.spaces.folded.u1", R"({"a":1})");
  preferences.set("velna.spaces.last.u1", R"({"s1":5,"s2":"c2"})");
  const SpaceLayout layout(preferences);
  EXPECT_TRUE(layout.order("u1").empty());
  EXPECT_TRUE(layout.folded("u1").empty());
  EXPECT_EQ(layout.lastChannels("u1"), (std::map<std::string, std::string>{{"s2", "c2"}}));
}

}  // namespace
}  // namespace velna::core
