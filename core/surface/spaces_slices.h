// What the space screens read, made from the messenger's state and the
// service's answers: spaces with their channels and the rights the user has
// in each (computed here, so the page offers only what the rules allow),
// channel lists, members, invites and previews.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/chats/client_state.h"
#include "core/spaces/space_records.h"

namespace velna::core {

// The device's arrangement of the user's spaces.
struct LayoutValues {
  std::vector<std::string> order;
  std::vector<std::string> folded;
  std::map<std::string, std::string> lastChannels;
};

// The `spaces` slice: the user's spaces in the device's order, each with
// its channels by title and the channel it opens on.
Json spacesValue(const ClientState& state, const LayoutValues& layout, std::string_view nowIso,
                 std::string_view origin);
// Whether two states differ in the spaces, the user or a channel.
bool spacesDiffer(const ClientState& before, const ClientState& after);

// The channel entries of a `channels` or `allChannels` answer.
Json channelEntries(const Json& answer, std::string_view origin);
// The members of a `spaceMembers` answer; `myRole` decides whom the user
// may manage.
Json spaceMembers(const Json& answer, SpaceRole myRole, const std::string& myId);
Json guestInvites(const Json& answer, std::string_view origin);
Json invitePreview(const Json& answer);
Json sharePreview(const Json& answer);
// `added` and `skipped` as counts, whether the service lists or counts them.
Json guestsAdded(const Json& answer);

// The space a channel belongs to in the user's eyes, or null for a chat
// that is not a known channel.
Json channelSpaceOf(const ClientState& state, const std::string& chatId);

}  // namespace velna::core
