// What the client offers in a space. The service decides every right; these
// rules only keep the interface from offering what it would refuse.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/spaces/space.h"
#include "core/spaces/space_records.h"

namespace velna::core {

bool isSpaceAdmin(SpaceRole role);

// What the user may do in the space as a whole.
struct SpaceRights {
  bool manage = false;  // the manage page, name, about, photo, invites, guests, workflows
  bool browseChannels = false;
  bool createChannel = false;
  // Announcement and everyone-joins channels, and the channel switches.
  bool createSpecialChannels = false;
  bool deleteSpace = false;
  // Guests are listed as candidates for a channel only to admins.
  bool addGuestsToChannels = false;
  bool operator==(const SpaceRights&) const = default;
};
SpaceRights spaceRights(SpaceRole role);

// Whether `actor` may change the role of, or remove, another member whose
// role is `target`: admins may, never on the owner, and on another admin
// only when they are the owner.
bool mayManageMember(SpaceRole actor, SpaceRole target);

// Deleting a space needs its exact name typed.
bool confirmsSpaceDeletion(const Space& space, std::string_view typed);

// What the user may do with a channel shown in `space`.
struct ChannelRights {
  bool edit = false;  // name, topic, photo, and removing members (never the owner)
  bool add = false;
  bool post = false;
  bool changeSwitches = false;  // private, everyone-joins, only-admins-post
  bool privateSwitchEnabled = false;
  bool everyoneSwitchEnabled = false;
  bool share = false;
  bool remove = false;  // delete the channel
  bool removeEnabled = false;
  bool stopReceiving = false;  // take a channel shared in out of this space
  bool operator==(const ChannelRights&) const = default;
};
// `ownChannels`: how many channels have `space` as their home.
ChannelRights channelRights(const Space& space, const Channel& channel, std::size_t ownChannels);

// Posting: in a direct chat always; elsewhere unless only admins post and
// the user's chat role is neither owner nor admin.
bool mayPost(std::string_view chatKind, bool onlyAdminsPost, std::string_view chatRole);

}  // namespace velna::core
