/*
 * Works out which actions the interface offers. For the space as a whole this follows the user's
 * space role. For a channel it also follows the channel's home space and the user's chat role.
 * Space admins are owners and admins; channel leaders are those whose chat role is "owner" or
 * "admin", whatever their space role.
 */
#include "core/spaces/space_rights.h"

namespace velna::core {

namespace {

bool leadsChat(std::string_view chatRole) { return chatRole == "owner" || chatRole == "admin"; }

}  // namespace

bool isSpaceAdmin(SpaceRole role) { return role == SpaceRole::Owner || role == SpaceRole::Admin; }

SpaceRights spaceRights(SpaceRole role) {
  const bool admin = isSpaceAdmin(role);
  const bool guest = role == SpaceRole::Guest;
  return SpaceRights{.manage = admin,
                     .browseChannels = !guest,
                     .createChannel = !guest,
                     .createSpecialChannels = admin,
                     .deleteSpace = role == SpaceRole::Owner,
                     .addGuestsToChannels = admin};
}

bool mayManageMember(SpaceRole actor, SpaceRole target) {
  // Admin on member gives true, admin on admin false, owner on admin true; nobody acts on the
  // owner.
  if (!isSpaceAdmin(actor) || target == SpaceRole::Owner) return false;
  return target != SpaceRole::Admin || actor == SpaceRole::Owner;
}

bool confirmsSpaceDeletion(const Space& space, std::string_view typed) { return typed == space.name; }

ChannelRights channelRights(const Space& space, const Channel& channel, std::size_t ownChannels) {
  const bool admin = isSpaceAdmin(space.role);
  // A channel shown here but homed elsewhere is shared in: its switches, sharing and deletion
  // belong to the home space's admins.
  const bool home = channel.spaceId == space.id;
  const bool homeAdmin = admin && home;
  // Without a can_add value, every non-guest may add. The private and everyone switches each stay
  // disabled while the other setting is on.
  return ChannelRights{.edit = leadsChat(channel.role) || homeAdmin,
                       .add = channel.canAdd.value_or(space.role != SpaceRole::Guest),
                       .post = mayPost("channel", channel.onlyAdminsPost, channel.role),
                       .changeSwitches = homeAdmin,
                       .privateSwitchEnabled = homeAdmin && !channel.autoJoin,
                       .everyoneSwitchEnabled = homeAdmin && !channel.isPrivate,
                       .share = homeAdmin,
                       .remove = homeAdmin,
                       // Channels shared in from other spaces do not count.
                       .removeEnabled = homeAdmin && ownChannels > 1,
                       .stopReceiving = admin && !home};
}

bool mayPost(std::string_view chatKind, bool onlyAdminsPost, std::string_view chatRole) {
  return chatKind == "direct" || !onlyAdminsPost || leadsChat(chatRole);
}

}  // namespace velna::core
