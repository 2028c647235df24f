// The spaces' pure rules, as tables.
#include <gtest/gtest.h>

#include "core/spaces/space_channels.h"
#include "core/spaces/space_links.h"
#include "core/spaces/space_records.h"
#include "core/spaces/space_rights.h"

namespace velna::core {
namespace {

using R = SpaceRole;

// Every space the tests build is named "Choir", which the deletion and announcement cases rely on.
Space spaceWith(const std::string& id, SpaceRole role) {
  Space space;
  space.id = id;
  space.name = "Choir";
  space.role = role;
  return space;
}

// Channels are homed in "s1" unless told otherwise, matching the space most cases build, and all
// carry the home name "Choir".
Channel channel(const std::string& id, const std::string& title, const std::string& home = "s1") {
  Channel made;
  made.id = id;
  made.title = title;
  made.spaceId = home;
  made.spaceName = "Choir";
  return made;
}

TEST(SpaceRules, MemberManagement) {
  struct Case {
    SpaceRole actor;
    SpaceRole target;
    bool allowed;
  };
  // The owner may act on admins, admins on members and guests, nobody on the owner, and members
  // and guests on no one.
  const Case cases[] = {
      {R::Owner, R::Admin, true},   {R::Admin, R::Admin, false},  {R::Admin, R::Member, true},
      {R::Admin, R::Guest, true},   {R::Admin, R::Owner, false},  {R::Owner, R::Owner, false},
      {R::Member, R::Member, false}, {R::Member, R::Guest, false}, {R::Guest, R::Guest, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayManageMember(c.actor, c.target), c.allowed)
        << spaceRoleName(c.actor) << " on " << spaceRoleName(c.target);
  }
}

TEST(SpaceRules, WhatEachRoleIsOfferedInTheSpace) {
  struct Case {
    SpaceRole role;
    SpaceRights rights;
  };
  // Fields in declaration order: manage, browseChannels, createChannel, createSpecialChannels,
  // deleteSpace, addGuestsToChannels. Only the owner may delete, and guests are offered nothing.
  const Case cases[] = {
      {R::Owner, {true, true, true, true, true, true}},
      {R::Admin, {true, true, true, true, false, true}},
      {R::Member, {false, true, true, false, false, false}},
      {R::Guest, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(spaceRights(c.role), c.rights) << spaceRoleName(c.role);
}

TEST(SpaceRules, DeletingASpaceNeedsItsExactName) {
  const Space space = spaceWith("s1", R::Owner);
  EXPECT_TRUE(confirmsSpaceDeletion(space, "Choir"));
  // Case and a trailing space both count, and an empty entry never matches the non-empty name.
  EXPECT_FALSE(confirmsSpaceDeletion(space, "choir"));
  EXPECT_FALSE(confirmsSpaceDeletion(space, "Choir "));
  EXPECT_FALSE(confirmsSpaceDeletion(space, ""));
}

TEST(SpaceRules, ChannelRights) {
  Channel own = channel("c1", "general");
  // Homed in "s9" but viewed from "s1", so there it is a shared-in channel.
  Channel sharedIn = channel("c2", "news", "s9");
  sharedIn.sharedWith = {{"s1", "Choir"}};
  // The same shared-in channel with the user as its chat admin, so chat leadership alone has to
  // give edit.
  Channel led = sharedIn;
  led.role = "admin";
  Channel privateOne = own;
  privateOne.isPrivate = true;
  Channel everyone = own;
  everyone.autoJoin = true;
  Channel closed = own;
  // An explicit can_add of false overrides the space role.
  closed.canAdd = false;
  struct Case {
    const char* name;
    SpaceRole role;
    Channel channel;
    std::size_t ownChannels;
    ChannelRights rights;
  };
  // Rights in declaration order: edit, add, post, changeSwitches, privateSwitchEnabled,
  // everyoneSwitchEnabled, share, remove, removeEnabled, stopReceiving. With ownChannels 1 the
  // admin still sees remove, but disabled. A private channel disables the everyone switch and an
  // everyone channel the private one.
  const Case cases[] = {
      {"admin at home", R::Admin, own, 2, {true, true, true, true, true, true, true, true, true, false}},
      {"admin, the only own channel", R::Admin, own, 1, {true, true, true, true, true, true, true, true, false, false}},
      {"admin, private", R::Admin, privateOne, 2, {true, true, true, true, true, false, true, true, true, false}},
      {"admin, everyone joins", R::Admin, everyone, 2, {true, true, true, true, false, true, true, true, true, false}},
      {"admin, shared in", R::Admin, sharedIn, 2, {false, true, true, false, false, false, false, false, false, true}},
      {"channel admin, shared in", R::Member, led, 2,
       {true, true, true, false, false, false, false, false, false, false}},
      {"member", R::Member, own, 2, {false, true, true, false, false, false, false, false, false, false}},
      {"member, adding closed", R::Member, closed, 2, {false, false, true, false, false, false, false, false, false, false}},
      {"guest", R::Guest, own, 2, {false, false, true, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(channelRights(spaceWith("s1", c.role), c.channel, c.ownChannels), c.rights) << c.name;
  }
}

TEST(SpaceRules, OnlyChannelsAtHomeCountAsOwn) {
  Channel sharedIn = channel("c2", "news", "s9");
  sharedIn.sharedWith = {{"s1", "Choir"}};
  // A shared-in channel counts for its home "s9", not for "s1" where it is shown.
  const std::vector<Channel> channels = {channel("c1", "general"), sharedIn, channel("c3", "x", "s2")};
  EXPECT_EQ(ownChannelCount(channels, "s1"), 1u);
  EXPECT_EQ(ownChannelCount(channels, "s9"), 1u);
  EXPECT_EQ(ownChannelCount(channels, "s4"), 0u);
}

TEST(SpaceRules, Posting) {
  struct Case {
    const char* kind;
    bool onlyAdmins;
    const char* role;
    bool allowed;
  };
  // A direct chat allows posting even with onlyAdmins set; in a group a guest under onlyAdmins is
  // refused just as in a channel.
  const Case cases[] = {
      {"direct", true, "", true},           {"channel", false, "", true},       {"channel", true, "member", false},
      {"channel", true, "admin", true},     {"channel", true, "owner", true},   {"group", true, "guest", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayPost(c.kind, c.onlyAdmins, c.role), c.allowed) << c.kind << " " << c.onlyAdmins << " " << c.role;
  }
}

TEST(SpaceRules, InviteCodes) {
  // A join link is cut at the first "?" or "#". Without the join path the whole text is filtered,
  // so whitespace vanishes and "code: Ab3!" keeps "codeAb3".
  const std::pair<const char*, const char*> cases[] = {
      {"https://velna.example/spaces/join/Ab3_x-9", "Ab3_x-9"},
      {"Ab3_x-9", "Ab3_x-9"},
      {"  Ab3_x-9\n", "Ab3_x-9"},
      {"https://velna.example/spaces/join/Ab3_x-9?utm=mail", "Ab3_x-9"},
      {"https://velna.example/spaces/join/Ab3_x-9#top", "Ab3_x-9"},
      {"https://velna.example/spaces/join/Ab3?x=1#y", "Ab3"},
      {"code: Ab3!", "codeAb3"},
      {"", ""},
  };
  for (const auto& [pasted, code] : cases) EXPECT_EQ(inviteCodeOf(pasted), code) << pasted;
}

TEST(SpaceRules, Links) {
  EXPECT_EQ(spaceInviteLink("https://velna.example", "Ab3"), "https://velna.example/spaces/join/Ab3");
  EXPECT_EQ(channelShareLink("https://velna.example", "Ab3"), "https://velna.example/spaces/share/Ab3");
  EXPECT_EQ(groupInviteLink("https://velna.example", "Ab3"), "https://velna.example/join/Ab3");
  // inviteCodeOf reads back the code of a link spaceInviteLink builds, whatever the origin.
  EXPECT_EQ(inviteCodeOf(spaceInviteLink("http://127.0.0.1:8080", "q-1_Z")), "q-1_Z");
}

std::vector<std::string> titles(const std::vector<Channel>& channels) {
  std::vector<std::string> out;
  for (const Channel& c : channels) out.push_back(c.title);
  return out;
}

TEST(SpaceRules, ChannelsOfASpaceByTitle) {
  Channel sharedIn = channel("c5", "Beta", "s9");
  sharedIn.sharedWith = {{"s1", "Choir"}};
  // Both channels homed in s1 and the one shared in from s9 appear under s1. They are expected in
  // the order "Alpha", "Beta", "éclair", "zeta", so the accented title sorts between b and z
  // rather than last.
  const std::vector<Channel> all = {channel("c1", "zeta"), channel("c2", "Alpha"), channel("c3", "éclair"),
                                    channel("c4", "other", "s2"), sharedIn};
  EXPECT_EQ(titles(channelsOfSpace(all, "s1")), (std::vector<std::string>{"Alpha", "Beta", "éclair", "zeta"}));
  EXPECT_EQ(titles(channelsOfSpace(all, "s2")), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(channelsOfSpace(all, "s3").empty());
}

TEST(SpaceRules, TheSpaceAChannelBelongsTo) {
  Channel shared = channel("c1", "news", "home");
  shared.sharedWith = {{"a", "A"}, {"b", "B"}};
  struct Case {
    std::set<std::string> mine;
    const char* space;
  };
  // The home wins when the user is in it. Otherwise the answer is the first entry of sharedWith,
  // in its own order, that the user is in, so {"b","a"} gives "a". With no match the home is
  // returned.
  const Case cases[] = {{{"home", "b"}, "home"}, {{"b", "a"}, "a"}, {{"b"}, "b"}, {{}, "home"}, {{"x"}, "home"}};
  for (const Case& c : cases) EXPECT_EQ(channelSpace(shared, c.mine), c.space);
}

TEST(SpaceRules, SharingLines) {
  Channel shared = channel("c1", "news", "home");
  shared.spaceName = "Home Club";
  shared.sharedWith = {{"a", "Alpha"}, {"b", "Beta"}};
  Channel unnamed = shared;
  unnamed.spaceName = "";
  const Channel alone = channel("c2", "general", "home");
  // Seen from a space it is shared into, the line names the home, or "another space" when that
  // name is empty. Seen from home, it lists the receiving spaces in order. An unshared channel
  // gives no line.
  EXPECT_EQ(sharingLine(shared, "a"), "Shared from Home Club");
  EXPECT_EQ(sharingLine(unnamed, "b"), "Shared from another space");
  EXPECT_EQ(sharingLine(shared, "home"), "Shared with Alpha, Beta");
  EXPECT_EQ(sharingLine(alone, "home"), "");
}

TEST(SpaceRules, TheChannelASpaceOpensOn) {
  const std::vector<Channel> ordered = {channel("c1", "alpha"), channel("c2", "general"), channel("c3", "zeta")};
  const std::vector<Channel> noGeneral = {channel("c1", "alpha"), channel("c3", "zeta")};
  // A remembered id that still exists wins; otherwise the channel titled "general", else the first
  // channel; an empty list gives nothing.
  EXPECT_EQ(openingChannel(ordered, "c3"), "c3");
  EXPECT_EQ(openingChannel(ordered, "deleted"), "c2");
  EXPECT_EQ(openingChannel(ordered, ""), "c2");
  EXPECT_EQ(openingChannel(noGeneral, "deleted"), "c1");
  EXPECT_EQ(openingChannel({}, "c1"), std::nullopt);
}

TEST(SpaceRules, SpaceUnreadAndTileAnnouncements) {
  const std::string now = "2026-12-14T10:00:00.000Z";
  Channel quiet = channel("c1", "a");
  Channel unread = channel("c2", "b");
  unread.unread = 3;
  Channel marked = channel("c3", "c");
  marked.markedUnread = true;
  Channel mention = unread;
  mention.mentioned = true;
  Channel mutedMention = mention;
  // This mute end, written with a +01:00 offset, lies one hour after now, so the mention is
  // hidden; muteOver's end lies an hour before now, so its mention counts.
  mutedMention.mutedUntil = "2026-12-14T12:00:00+01:00";
  Channel muteOver = mention;
  muteOver.mutedUntil = "2026-12-14T09:00:00Z";
  struct Case {
    std::vector<Channel> channels;
    SpaceUnread state;
    const char* announced;
  };
  // Mentions outrank plain unread in the announcement and are counted per channel, so two
  // mentioned channels give 2 even beside an unread one. A marked-unread channel counts as unread
  // with no count.
  const Case cases[] = {
      {{quiet}, {false, 0}, "Choir"},
      {{quiet, unread}, {true, 0}, "Choir, unread messages"},
      {{marked}, {true, 0}, "Choir, unread messages"},
      {{mention, quiet}, {true, 1}, "Choir, 1 mention"},
      {{mention, mention, unread}, {true, 2}, "Choir, 2 mentions"},
      {{mutedMention}, {false, 0}, "Choir"},
      {{muteOver}, {true, 1}, "Choir, 1 mention"},
  };
  for (const Case& c : cases) {
    const SpaceUnread state = spaceUnread(c.channels, now);
    EXPECT_EQ(state, c.state) << c.announced;
    EXPECT_EQ(tileAnnouncement("Choir", state), c.announced);
  }
}

TEST(SpaceRules, ChannelNamePreview) {
  // Expected results are lower case, accented letters included. A space, or a run of spaces and
  // underscores, becomes one hyphen. Other punctuation is dropped, so "Café & Co!" keeps two
  // hyphens around the vanished "&", and a leading space stays as a leading hyphen.
  const std::pair<const char*, const char*> cases[] = {
      {"General", "general"},        {"Team Updates", "team-updates"}, {"a__b  c", "a-b-c"},
      {"Café & Co!", "café--co"},     {"release-2.0", "release-20"},    {" lead", "-lead"},
      {"ÉTÉ", "été"},                {"", ""},
  };
  for (const auto& [typed, shown] : cases) EXPECT_EQ(channelNamePreview(typed), shown) << typed;
}

TEST(SpaceRules, SpaceRecords) {
  // Only boolean app switches survive reading, and a null muted_until reads as none.
  const Json record = {{"id", "s1"},          {"name", "Choir"},           {"role", "admin"},
                       {"member_count", 12},  {"invite_code", "abc"},      {"apps", {{"ostrune", false}, {"x", 3}}},
                       {"muted_until", nullptr}};
  const std::optional<Space> space = readSpace(record);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->role, R::Admin);
  EXPECT_EQ(space->memberCount, 12);
  EXPECT_EQ(space->inviteCode, "abc");
  EXPECT_EQ(space->apps, (std::map<std::string, bool>{{"ostrune", false}}));
  EXPECT_EQ(space->mutedUntil, std::nullopt);
  EXPECT_TRUE(space->mentionsOnly);  // absent counts as true
  // Writing the space back and reading it again gives an equal Space.
  EXPECT_EQ(readSpace(spaceRecord(*space)), space);
  Space plain;
  plain.id = "s2";
  plain.mentionsOnly = false;
  // An unknown role reads as member and a negative count as 0; everything else in the expected
  // value is a default Space.
  EXPECT_EQ(readSpace({{"id", "s2"}, {"role", "emperor"}, {"member_count", -4}, {"mentions_only", false}}), plain);
  // Null, an array, and a missing, empty or numeric id are all refused.
  for (const Json& bad : {Json(nullptr), Json::array(), Json{{"name", "x"}}, Json{{"id", ""}}, Json{{"id", 5}}}) {
    EXPECT_EQ(readSpace(bad), std::nullopt) << bad.dump();
  }
}

TEST(SpaceRules, ChannelRecords) {
  // announcement true sets onlyAdminsPost, the string "yes" for private reads as false, and
  // shared_with keeps only entries with an id.
  const Json chat = {{"id", "c1"},           {"kind", "channel"},         {"title", "news"},
                     {"space_id", "s1"},     {"space_name", "Choir"},     {"announcement", true},
                     {"shared_with", {{{"id", "s2"}, {"name", "B"}}, {{"name", "no id"}}, 4}},
                     {"can_add", false},     {"private", "yes"}};
  const std::optional<Channel> read = readChannel(chat);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->onlyAdminsPost);
  EXPECT_FALSE(read->isPrivate);  // not a boolean
  EXPECT_EQ(read->sharedWith, (std::vector<SpaceRef>{{"s2", "B"}}));
  EXPECT_EQ(read->canAdd, false);
  // A chat of another kind, or a channel without space_id, is refused.
  EXPECT_EQ(readChannel({{"id", "g"}, {"kind", "group"}, {"space_id", "s1"}}), std::nullopt);
  EXPECT_EQ(readChannel({{"id", "c"}, {"kind", "channel"}}), std::nullopt);
}

}  // namespace
}  // namespace velna::core
