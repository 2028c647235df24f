/*
 * Turns the messenger's client state and the service's raw answers into the JSON rows that the
 * spaces screens read. spacesValue walks the spaces in the layout's local order. For each space it
 * gathers that space's channels from the channel chats, builds channel rows with rights, unread
 * counts and mute, and builds a space row with counts, links, rights and the channel to open.
 * spacesDiffer tells whether a new snapshot could change that value, looking only at spaces, the
 * user and channel chats. The remaining public functions each map one service answer, turning
 * empty texts into null, and the list mappers drop entries that lack an id or code.
 */
#include "core/surface/spaces_slices.h"

#include <algorithm>

#include "core/chats/unread_counts.h"
#include "core/json/json_fields.h"
#include "core/surface/chats_slices.h"
#include "core/spaces/space_channels.h"
#include "core/spaces/space_layout.h"
#include "core/spaces/space_links.h"
#include "core/spaces/space_rights.h"

namespace velna::core {

namespace {

// Empty text becomes JSON null so the page can test for absence; for example, "" gives null and
// "x" gives "x".
Json nullWhenEmpty(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// Builds the link with the given builder only when there is a code; an empty code gives null.
Json linkOrNull(std::string_view origin, const std::string& code, std::string (*link)(std::string_view, std::string_view)) {
  return code.empty() ? Json(nullptr) : Json(link(origin, code));
}

Json spaceRefs(const std::vector<SpaceRef>& refs) {
  Json list = Json::array();
  for (const SpaceRef& ref : refs) list.push_back({{"id", ref.id}, {"name", ref.name}});
  return list;
}

// Entries with an empty id are skipped, while an empty name is kept as it is.
std::vector<SpaceRef> refsIn(const Json& record, const char* field) {
  std::vector<SpaceRef> refs;
  for (const Json& entry : listField(record, field)) {
    if (!textField(entry, "id").empty()) refs.push_back({textField(entry, "id"), textField(entry, "name")});
  }
  return refs;
}

// A list answer: the answer itself, else its `field`.
const Json& listIn(const Json& answer, const char* field) {
  // Accepts either a bare array or an object that carries the list under `field`. For example, [a]
  // stays [a], and {"channels": [a]} gives [a].
  return answer.is_array() ? answer : listField(answer, field);
}

// Names of a list of channels, given as names or as records with one.
Json channelNames(const Json& list) {
  Json names = Json::array();
  for (const Json& entry : list) {
    if (entry.is_string()) names.push_back(entry);
    else if (!textField(entry, "name").empty()) names.push_back(textField(entry, "name"));
  }
  return names;
}

Json rightsJson(const SpaceRights& r) {
  return {{"manage", r.manage},
          {"browseChannels", r.browseChannels},
          {"createChannel", r.createChannel},
          {"createSpecialChannels", r.createSpecialChannels},
          {"deleteSpace", r.deleteSpace},
          {"addGuestsToChannels", r.addGuestsToChannels}};
}

Json rightsJson(const ChannelRights& r) {
  return {{"edit", r.edit},
          {"add", r.add},
          {"post", r.post},
          {"changeSwitches", r.changeSwitches},
          {"privateSwitchEnabled", r.privateSwitchEnabled},
          {"everyoneSwitchEnabled", r.everyoneSwitchEnabled},
          {"share", r.share},
          {"remove", r.remove},
          {"removeEnabled", r.removeEnabled},
          {"stopReceiving", r.stopReceiving}};
}

// Keeps each chat that readChannel accepts, in the iteration order of state.chats.
std::vector<Channel> channelsIn(const ClientState& state) {
  std::vector<Channel> channels;
  for (const auto& [id, chat] : state.chats) {
    if (auto channel = readChannel(chat)) channels.push_back(std::move(*channel));
  }
  return channels;
}

// The channel must come from state.chats, since .at throws for an unknown id. Rights and the
// sharing line are judged relative to the space the row is shown in, which matters for a channel
// shared into several spaces.
Json channelRow(const ClientState& state, const Channel& channel, const Space& shownIn, std::size_t ownChannels,
                std::string_view nowIso, std::string_view origin) {
  const Json& chat = state.chats.at(channel.id);
  return {{"id", channel.id},
          {"title", channel.title},
          {"avatarUrl", nullWhenEmpty(textField(chat, "avatar_url"))},
          {"spaceId", channel.spaceId},
          {"spaceName", channel.spaceName},
          {"sharedWith", spaceRefs(channel.sharedWith)},
          {"private", channel.isPrivate},
          {"autoJoin", channel.autoJoin},
          {"onlyAdminsPost", channel.onlyAdminsPost},
          {"shareLink", linkOrNull(origin, channel.shareCode, channelShareLink)},
          {"role", channel.role},
          {"unread", chatUnreadCount(chat)},
          {"mentioned", channel.mentioned},
          {"muted", mutedAt(channel.mutedUntil, nowIso)},
          {"sharingLine", sharingLine(channel, shownIn.id)},
          {"rights", rightsJson(channelRights(shownIn, channel, ownChannels))}};
}

// Builds one space's row. Unread and mention totals cover only the channels listed in this space,
// and `own` counts the channels this space owns, which channelRights receives.
Json spaceRow(const ClientState& state, const Space& space, const std::vector<Channel>& channels,
              const LayoutValues& layout, std::string_view nowIso, std::string_view origin) {
  const std::vector<Channel> listed = channelsOfSpace(channels, space.id);
  const std::size_t own = ownChannelCount(channels, space.id);
  Json rows = Json::array();
  for (const Channel& channel : listed) rows.push_back(channelRow(state, channel, space, own, nowIso, origin));
  const SpaceUnread unread = spaceUnread(listed, nowIso);
  // A space with no remembered channel passes an empty string, which leaves the choice to
  // openingChannel.
  const auto last = layout.lastChannels.find(space.id);
  const std::optional<std::string> opening =
      openingChannel(listed, last != layout.lastChannels.end() ? last->second : std::string());
  // The space's app switches are copied into an object keyed by product.
  Json apps = Json::object();
  for (const auto& [product, on] : space.apps) apps[product] = on;
  return {{"id", space.id},
          {"name", space.name},
          {"about", space.about},
          {"avatarUrl", nullWhenEmpty(space.avatarUrl)},
          {"role", spaceRoleName(space.role)},
          {"roleLabel", spaceRoleLabel(space.role)},
          {"memberCount", space.memberCount},
          {"inviteLink", linkOrNull(origin, space.inviteCode.value_or(""), spaceInviteLink)},
          {"apps", std::move(apps)},
          {"mutedUntil", space.mutedUntil ? Json(*space.mutedUntil) : Json(nullptr)},
          {"mentionsOnly", space.mentionsOnly},
          {"unread", unread.unread},
          {"mentions", unread.mentions},
          {"announcement", tileAnnouncement(space.name, unread)},
          {"rights", rightsJson(spaceRights(space.role))},
          {"channels", std::move(rows)},
          {"openChatId", opening ? Json(*opening) : Json(nullptr)}};
}

// Only chats whose kind is the text "channel" count here.
bool isChannel(const ChatRecord& chat) { return textIs(chat, "kind", "channel"); }

}  // namespace

Json spacesValue(const ClientState& state, const LayoutValues& layout, std::string_view nowIso,
                 std::string_view origin) {
  // The channel list is read once and shared by every space row, rather than re-read for each
  // space.
  const std::vector<Channel> channels = channelsIn(state);
  Json rows = Json::array();
  for (const Space& space : inLocalOrder(state.spaces, layout.order)) {
    rows.push_back(spaceRow(state, space, channels, layout, nowIso, origin));
  }
  return {{"spaces", std::move(rows)}, {"folded", layout.folded}};
}

// Layout and the clock are not inputs, so the answer covers only changes of state.
bool spacesDiffer(const ClientState& before, const ClientState& after) {
  if (before.spaces != after.spaces || before.me != after.me) return true;
  // Channels came, went or changed; other chats do not matter here.
  auto a = before.chats.begin();
  auto b = after.chats.begin();
  // Walks both chat sequences in step, skipping non-channels on each side. When either side runs
  // out, they differ only if the other has not. For example, channels {c1} before and {c1, c2}
  // after match at c1; then before ends while after holds c2, so the result is true.
  while (true) {
    while (a != before.chats.end() && !isChannel(a->second)) ++a;
    while (b != after.chats.end() && !isChannel(b->second)) ++b;
    if (a == before.chats.end() || b == after.chats.end()) return (a == before.chats.end()) != (b == after.chats.end());
    // A channel that kept its id still counts as changed when sameAs rejects the pair.
    if (a->first != b->first || !a->second.sameAs(b->second)) return true;
    ++a;
    ++b;
  }
}

Json channelEntries(const Json& answer, std::string_view origin) {
  Json rows = Json::array();
  for (const Json& entry : listIn(answer, "channels")) {
    const std::string id = textField(entry, "id");
    if (id.empty()) continue;
    // memberCount is clamped at zero, and a channel counts as an announcement channel when either
    // service flag is set.
    rows.push_back({{"id", id},
                    {"name", textField(entry, "name")},
                    {"topic", textField(entry, "topic")},
                    {"private", flagField(entry, "private")},
                    {"memberCount", std::max<std::int64_t>(0, countField(entry, "member_count"))},
                    {"joined", flagField(entry, "joined")},
                    {"spaceId", textField(entry, "space_id")},
                    {"spaceName", textField(entry, "space_name")},
                    {"sharedWith", spaceRefs(refsIn(entry, "shared_with"))},
                    {"shareLink", linkOrNull(origin, textField(entry, "share_code"), channelShareLink)},
                    {"autoJoin", flagField(entry, "auto_join")},
                    {"announcement", flagField(entry, "announcement") || flagField(entry, "only_admins_post")}});
  }
  return rows;
}

Json spaceMembers(const Json& answer, SpaceRole myRole, const std::string& myId) {
  Json rows = Json::array();
  for (const Json& member : listIn(answer, "members")) {
    // A member without a user object gets a null user, whose empty id skips the entry.
    const Json user = member.is_object() && member.contains("user") ? member.at("user") : Json(nullptr);
    const std::string id = textField(user, "id");
    if (id.empty()) continue;
    // A role text that readSpaceRole does not accept is read as Member.
    const SpaceRole role = readSpaceRole(textField(member, "role")).value_or(SpaceRole::Member);
    const std::string name = textField(user, "display_name");
    // canManage is always false for the signed-in user's own row, whatever their role.
    rows.push_back({{"id", id},
                    {"name", name.empty() ? std::string(kSomeone) : name},
                    {"avatarUrl", nullWhenEmpty(textField(user, "avatar_url"))},
                    {"role", spaceRoleName(role)},
                    {"roleLabel", spaceRoleLabel(role)},
                    {"canManage", id != myId && mayManageMember(myRole, role)}});
  }
  return rows;
}

Json guestInvites(const Json& answer, std::string_view origin) {
  Json rows = Json::array();
  for (const Json& invite : listIn(answer, "invites")) {
    const std::string code = textField(invite, "code");
    // Invites without a code are dropped, because no link can be built for them.
    if (code.empty()) continue;
    rows.push_back({{"code", code},
                    {"link", spaceInviteLink(origin, code)},
                    {"channels", channelNames(listField(invite, "channels"))}});
  }
  return rows;
}

// Maps an invite preview; a negative or missing member count is clamped to zero.
Json invitePreview(const Json& answer) {
  return {{"id", textField(answer, "id")},
          {"name", textField(answer, "name")},
          {"about", textField(answer, "about")},
          {"avatarUrl", nullWhenEmpty(textField(answer, "avatar_url"))},
          {"memberCount", std::max<std::int64_t>(0, countField(answer, "member_count"))},
          {"member", flagField(answer, "member")},
          {"guest", flagField(answer, "guest")},
          {"channels", channelNames(listField(answer, "channels"))}};
}

Json sharePreview(const Json& answer) {
  // The space is read from the answer's "space" object, or from null when that is absent, so its
  // id and name come out as whatever textField gives for null.
  const Json space = answer.is_object() && answer.contains("space") ? answer.at("space") : Json(nullptr);
  return {{"name", textField(answer, "name")},
          {"private", flagField(answer, "private")},
          {"topic", textField(answer, "topic")},
          {"space", {{"id", textField(space, "id")}, {"name", textField(space, "name")}}},
          {"spaceAvatarUrl", nullWhenEmpty(textField(answer, "space_avatar_url"))},
          {"spaces", spaceRefs(refsIn(answer, "spaces"))}};
}

Json guestsAdded(const Json& answer) {
  // Counts a field as the length of an array, or as a number clamped at zero; a missing field
  // counts 0. For example, {"added": [u1, u2], "skipped": 3} gives added 2 and skipped 3.
  const auto count = [&](const char* field) -> std::int64_t {
    if (!answer.is_object() || !answer.contains(field)) return 0;
    const Json& value = answer.at(field);
    if (value.is_array()) return static_cast<std::int64_t>(value.size());
    return std::max<std::int64_t>(0, countField(answer, field));
  };
  return {{"added", count("added")}, {"skipped", count("skipped")}};
}

Json channelSpaceOf(const ClientState& state, const std::string& chatId) {
  const auto chat = state.chats.find(chatId);
  // Gives null both when the chat is unknown and when it is not a channel.
  const std::optional<Channel> channel = chat != state.chats.end() ? readChannel(chat->second) : std::nullopt;
  if (!channel) return nullptr;
  // The space is chosen among the ids of the user's spaces in the current state.
  return channelSpace(*channel, spaceIds(state.spaces));
}

}  // namespace velna::core
