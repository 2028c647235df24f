// A space as the client keeps it: the service's record, checked and typed
// (space_records.h reads it). Header only, so the chat state can hold spaces
// without linking the spaces.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velna::core {

// The user's role in a space, lowest first.
enum class SpaceRole { Guest, Member, Admin, Owner };

struct Space {
  std::string id;
  std::string name;
  std::string about;
  std::string avatarUrl;
  SpaceRole role = SpaceRole::Member;
  std::int64_t memberCount = 0;
  std::optional<std::string> inviteCode;  // the open invite link's code
  // Linked-app products switched off in this space; absent means on.
  std::map<std::string, bool> apps;
  std::optional<std::string> mutedUntil;
  bool mentionsOnly = true;
  bool operator==(const Space&) const = default;
};

}  // namespace velna::core
