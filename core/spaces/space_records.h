// Reading the service's space records and the channel fields of chat
// records. Both are untrusted: a record without an id is refused, fields of
// the wrong kind read as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/spaces/space.h"
#include "core/web/address.h"

namespace velna::core {

// "owner", "admin", "member" or "guest"; nothing for any other text.
std::optional<SpaceRole> readSpaceRole(std::string_view text);
std::string_view spaceRoleName(SpaceRole role);
// "Owner", "Admin", "Member", "Guest".
std::string_view spaceRoleLabel(SpaceRole role);

// Nothing unless `record` is an object with a non-empty text `id`; a missing
// or unknown role reads as "member".
std::optional<Space> readSpace(const Json& record);
// The record as the service writes it (for the local copy).
Json spaceRecord(const Space& space);

struct SpaceRef {
  std::string id;
  std::string name;
  bool operator==(const SpaceRef&) const = default;
};

// The channel fields of a chat record of kind "channel".
struct Channel {
  std::string id;
  std::string title;
  std::string spaceId;  // the home space
  std::string spaceName;
  std::vector<SpaceRef> sharedWith;
  bool isPrivate = false;
  bool autoJoin = false;  // everyone in the space is in it
  bool onlyAdminsPost = false;
  std::string shareCode;
  std::string role;  // the user's channel role, empty when not given
  std::optional<bool> canAdd;
  std::int64_t unread = 0;
  bool markedUnread = false;
  bool mentioned = false;
  std::string mutedUntil;  // empty: not muted
  bool operator==(const Channel&) const = default;
};

// Nothing unless `chat` is a checked chat record of kind "channel" with a
// home space.
std::optional<Channel> readChannel(const Json& chat);

}  // namespace velna::core
