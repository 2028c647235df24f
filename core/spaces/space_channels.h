// How channels are arranged under spaces, as the user sees them: which
// space's list a channel is in, their order, the sharing line, the channel a
// space opens on, and a space's unread state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/spaces/space.h"
#include "core/spaces/space_records.h"

namespace velna::core {

// The channel's home is the space, or it is shared into it.
bool channelIn(const Channel& channel, std::string_view spaceId);

// Titles compared as the user's language orders them.
bool titleBefore(std::string_view a, std::string_view b);

// The channels listed in the space, ordered by title.
std::vector<Channel> channelsOfSpace(const std::vector<Channel>& channels, std::string_view spaceId);

// How many of the channels have the space as their home.
std::size_t ownChannelCount(const std::vector<Channel>& channels, std::string_view spaceId);

// The ids of the spaces, as a set.
std::set<std::string> spaceIds(const std::vector<Space>& spaces);

// The space a channel belongs to in the user's eyes: its home when the user
// is in it, else the first space it is shared into that the user is in,
// else its home.
std::string channelSpace(const Channel& channel, const std::set<std::string>& mySpaces);

// "Shared from …" shown away from home, "Shared with …" at home when it is
// shared, else empty.
std::string sharingLine(const Channel& channel, std::string_view shownIn);

// The channel a space opens on: the remembered one while it is listed, else
// the one titled "general", else the first; nothing without channels (the
// page then says that there are none yet).
std::optional<std::string> openingChannel(const std::vector<Channel>& ordered, std::string_view remembered);

// Whether `mutedUntil` (an instant, empty when not muted) is after now.
bool mutedAt(std::string_view mutedUntil, std::string_view nowIso);

struct SpaceUnread {
  bool unread = false;
  std::int64_t mentions = 0;  // channels with a mention
  bool operator==(const SpaceUnread&) const = default;
};
// Over the space's channels that are not muted.
SpaceUnread spaceUnread(const std::vector<Channel>& ofSpace, std::string_view nowIso);

// What a space's tile announces: its name, then the mentions or that
// messages are unread.
std::string tileAnnouncement(std::string_view name, const SpaceUnread& unread);

// A channel name as it will look: lower case, runs of blanks and
// underscores as one "-", anything but letters, digits and "-" left out.
std::string channelNamePreview(std::string_view typed);

}  // namespace velna::core
