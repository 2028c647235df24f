/*
 * Turns the service's JSON records into Space and Channel values, and writes a Space back in the
 * same shape. Each reader pulls fields through the text, count, flag and list helpers. Missing or
 * mistyped fields get defaults, and a record is refused only when its identifying fields are
 * empty. spaceRecord and readSpace round-trip, so a record written for the local copy reads back
 * as an equal Space.
 */
#include "core/spaces/space_records.h"

#include <array>
#include <utility>

#include "core/json/json_fields.h"

namespace velna::core {

namespace {

// Each pair's position is the SpaceRole value it maps to and from, so this order has to follow the
// enum's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRoles = {{
    {"guest", "Guest"}, {"member", "Member"}, {"admin", "Admin"}, {"owner", "Owner"}}};

// An empty text, whether missing or written empty, reads as no value, so an empty invite code
// becomes nullopt.
std::optional<std::string> optionalText(const Json& record, const char* field) {
  const std::string text = textField(record, field);
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::vector<SpaceRef> readSpaceRefs(const Json& list) {
  std::vector<SpaceRef> refs;
  for (const Json& entry : list) {
    const std::string id = textField(entry, "id");
    // Entries without an id are skipped rather than refusing the whole list.
    if (!id.empty()) refs.push_back({id, textField(entry, "name")});
  }
  return refs;
}

}  // namespace

std::optional<SpaceRole> readSpaceRole(std::string_view text) {
  for (std::size_t i = 0; i < kRoles.size(); ++i) {
    if (kRoles[i].first == text) return static_cast<SpaceRole>(i);
  }
  return std::nullopt;
}

// .at throws std::out_of_range for a value outside the four listed roles instead of reading past
// the array.
std::string_view spaceRoleName(SpaceRole role) { return kRoles.at(static_cast<std::size_t>(role)).first; }

std::string_view spaceRoleLabel(SpaceRole role) { return kRoles.at(static_cast<std::size_t>(role)).second; }

std::optional<Space> readSpace(const Json& record) {
  const std::string id = textField(record, "id");
  if (id.empty()) return std::nullopt;
  Space space;
  space.id = id;
  space.name = textField(record, "name");
  space.about = textField(record, "about");
  space.avatarUrl = textField(record, "avatar_url");
  space.role = readSpaceRole(textField(record, "role")).value_or(SpaceRole::Member);
  // A negative count such as -4 is shown as 0.
  space.memberCount = std::max<std::int64_t>(0, countField(record, "member_count"));
  space.inviteCode = optionalText(record, "invite_code");
  space.mutedUntil = optionalText(record, "muted_until");
  const auto mentionsOnly = record.find("mentions_only");
  // Only an explicit boolean false turns this off; a missing or non-boolean value counts as true.
  space.mentionsOnly = mentionsOnly == record.end() || !mentionsOnly->is_boolean() || mentionsOnly->get<bool>();
  if (const auto apps = record.find("apps"); apps != record.end() && apps->is_object()) {
    for (const auto& [product, on] : apps->items()) {
      // Non-boolean switches are skipped, so {"x": 3} leaves no entry.
      if (on.is_boolean()) space.apps[product] = on.get<bool>();
    }
  }
  return space;
}

Json spaceRecord(const Space& space) {
  Json apps = Json::object();
  for (const auto& [product, on] : space.apps) apps[product] = on;
  // Empty texts and absent optionals are written as null, and readSpace reads them back as empty
  // or nullopt.
  return Json{{"id", space.id},
              {"name", space.name},
              {"about", space.about},
              {"avatar_url", space.avatarUrl.empty() ? Json(nullptr) : Json(space.avatarUrl)},
              {"role", spaceRoleName(space.role)},
              {"member_count", space.memberCount},
              {"invite_code", space.inviteCode ? Json(*space.inviteCode) : Json(nullptr)},
              {"apps", std::move(apps)},
              {"muted_until", space.mutedUntil ? Json(*space.mutedUntil) : Json(nullptr)},
              {"mentions_only", space.mentionsOnly}};
}

std::optional<Channel> readChannel(const Json& chat) {
  if (!textIs(chat, "kind", "channel") || textField(chat, "id").empty() || textField(chat, "space_id").empty()) {
    return std::nullopt;
  }
  // can_add stays unset unless it is a real boolean, so channelRights can fall back on the space
  // role.
  std::optional<bool> canAdd;
  if (const auto it = chat.find("can_add"); it != chat.end() && it->is_boolean()) canAdd = it->get<bool>();
  Channel channel;
  channel.id = textField(chat, "id");
  channel.title = textField(chat, "title");
  channel.spaceId = textField(chat, "space_id");
  channel.spaceName = textField(chat, "space_name");
  channel.sharedWith = readSpaceRefs(listField(chat, "shared_with"));
  channel.isPrivate = flagField(chat, "private");
  channel.autoJoin = flagField(chat, "auto_join");
  // Either field marks a channel where only admins post.
  channel.onlyAdminsPost = flagField(chat, "only_admins_post") || flagField(chat, "announcement");
  channel.shareCode = textField(chat, "share_code");
  channel.role = textField(chat, "role");
  channel.canAdd = canAdd;
  channel.unread = std::max<std::int64_t>(0, countField(chat, "unread"));
  channel.markedUnread = flagField(chat, "marked_unread");
  channel.mentioned = flagField(chat, "mentioned");
  channel.mutedUntil = textField(chat, "muted_until");
  return channel;
}

}  // namespace velna::core
