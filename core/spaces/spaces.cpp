/*
 * Carries out the user's space and channel actions. Each method sends one request through api_ and
 * reads what it needs from the answer. It then brings the host's view up to date by putting a
 * returned chat, replacing one space in place, or refreshing spaces, chats or both. The helpers
 * accept a record either wrapped under a field or bare. An answer lacking a required space, chat
 * or code throws UnreadableResponse before any refresh runs. Leaving, removing and unsharing are
 * followed by a group key rotation.
 */
#include "core/spaces/spaces.h"

#include <algorithm>
#include <utility>

#include "core/chats/answers.h"
#include "core/chats/records.h"
#include "core/json/json_fields.h"
#include "core/spaces/space_links.h"
#include "core/spaces/space_records.h"
#include "core/content/text_units.h"

namespace velna::core {

namespace {

// The record of a single answer: its `field` when that is an object, else
// the answer itself.
const Json* recordOf(const Answer& answer, const char* field) {
  if (!answer || !answer->is_object()) return nullptr;
  const auto inner = answer->find(field);
  // An object answer with no object under `field` is itself taken as the record, so both {"space":
  // {...}} and a bare space record work.
  return inner != answer->end() && inner->is_object() ? &*inner : &*answer;
}

// The space an answer carries; an answer without one cannot be used.
Space answeredSpace(const Answer& answer) {
  const Json* record = recordOf(answer, "space");
  std::optional<Space> space = record ? readSpace(*record) : std::nullopt;
  if (!space) throw UnreadableResponse();
  return std::move(*space);
}

std::vector<Space> listedSpaces(const Answer& answer) {
  // The list is either the answer itself or its "spaces" field; no answer, or anything not an
  // array, gives an empty list, which is then shown.
  const Json* list = answer ? &*answer : nullptr;
  if (list && list->is_object()) list = &listField(*list, "spaces");
  std::vector<Space> spaces;
  if (!list || !list->is_array()) return spaces;
  for (const Json& record : *list) {
    if (auto space = readSpace(record)) spaces.push_back(std::move(*space));
  }
  return spaces;
}

}  // namespace

Spaces::Spaces(std::shared_ptr<ApiClient> api, std::shared_ptr<SpacesHost> host, std::string origin)
    : api_(std::move(api)), host_(std::move(host)), origin_(std::move(origin)) {}

Task<void> Spaces::refreshSpaces() {
  const Answer answer = co_await api_->spaces();
  host_->showSpaces(listedSpaces(answer));
}

Task<void> Spaces::refreshChannel(std::string chatId) { co_await host_->refreshChat(std::move(chatId)); }

Task<void> Spaces::refreshAll() {
  co_await refreshSpaces();
  co_await host_->refreshChats();
}

Task<Space> Spaces::createSpace(std::string name, std::string about) {
  const Answer answer = co_await api_->createSpace(Json(std::move(name)), Json(std::move(about)));
  Space space = answeredSpace(answer);
  co_await refreshAll();
  co_return space;
}

Task<Space> Spaces::joinSpace(std::string code) {
  const Answer answer = co_await api_->joinSpace(code);
  Space space = answeredSpace(answer);
  co_await refreshAll();
  co_return space;
}

Task<void> Spaces::leaveSpace(std::string spaceId, Departure departure) {
  if (departure == Departure::Delete) {
    co_await api_->deleteSpace(spaceId);
  } else {
    co_await api_->leaveSpace(spaceId);
  }
  co_await refreshAll();
}

Task<std::string> Spaces::createChannel(std::string spaceId, NewChannel channel) {
  const Json body = {{"name", trimWhiteSpace(channel.name)},
                     {"topic", trimWhiteSpace(channel.topic)},
                     {"private", channel.isPrivate},
                     {"announcement", channel.announcement},
                     // A private channel cannot be everyone's.
                     {"everyone", channel.everyone && !channel.isPrivate}};
  const Answer answer = co_await api_->createChannel(spaceId, body);
  co_return putAnsweredChat(answer);
}

std::string Spaces::putAnsweredChat(const Answer& answer) {
  // Throws when no chat record can be read, so callers get an id only for a chat already put into
  // the host.
  std::optional<Json> chat = recordIn(answer, "chat", readChatRecord);
  if (!chat) throw UnreadableResponse();
  std::string chatId = textField(*chat, "id");
  host_->putChat(std::move(*chat));
  return chatId;
}

Task<void> Spaces::joinChannel(std::string spaceId, std::string channelId) {
  const Answer answer = co_await api_->joinChannel(spaceId, channelId);
  // Unlike createChannel, a missing chat is not an error here; the answer is just not applied.
  if (auto chat = recordIn(answer, "chat", readChatRecord)) host_->putChat(std::move(*chat));
}

Task<void> Spaces::rotateQuietly(std::string channelId) {
  // Rotation failures are swallowed so a leave or unshare the service already accepted still ends
  // with a refresh.
  try {
    co_await host_->rotateGroupKey(std::move(channelId));
  } catch (const std::exception&) {
    // The key is replaced anyway before the next message when members left.
  }
}

Task<void> Spaces::leaveChannel(std::string spaceId, std::string channelId) {
  co_await api_->leaveChannel(spaceId, channelId);
  co_await rotateQuietly(channelId);
  co_await host_->refreshChats();
}

Task<void> Spaces::removeFromChannel(std::string spaceId, std::string channelId, std::string userId) {
  co_await api_->removeFromChannel(spaceId, channelId, userId);
  // The removed person must not read what is sent after this.
  co_await host_->rotateGroupKey(channelId);
  // Unlike leaving, a failed rotation here is not swallowed: the error reaches the caller and this
  // refresh is skipped.
  co_await host_->refreshChat(std::move(channelId));
}

Task<void> Spaces::updateChannel(std::string spaceId, std::string channelId, Json changes) {
  co_await api_->updateChannel(spaceId, channelId, std::move(changes));
  co_await host_->refreshChat(std::move(channelId));
}

Task<void> Spaces::deleteChannel(std::string spaceId, std::string channelId) {
  co_await api_->deleteChannel(spaceId, channelId);
  co_await host_->refreshChat(std::move(channelId));
}

void Spaces::replaceSpace(const std::string& spaceId, const Json& record) {
  std::optional<Space> next = readSpace(record);
  // Records without a readable id, for another space, or for a space the host does not list are
  // ignored.
  if (!next || next->id != spaceId) return;
  // The host's list is copied, one entry replaced, and the whole list shown again.
  std::vector<Space> spaces = host_->spaces();
  const auto it = std::find_if(spaces.begin(), spaces.end(), [&](const Space& space) { return space.id == spaceId; });
  if (it == spaces.end()) return;
  *it = std::move(*next);
  host_->showSpaces(std::move(spaces));
}

Task<void> Spaces::setSpaceNotifications(std::string spaceId, Json settings) {
  const Answer answer = co_await api_->setSpaceNotifications(spaceId, std::move(settings));
  const std::vector<Space> spaces = host_->spaces();
  const auto known = std::find_if(spaces.begin(), spaces.end(), [&](const Space& s) { return s.id == spaceId; });
  // Only muted_until and mentions_only come from the answer, laid over the space as the host knows
  // it, so other fields keep their local values.
  if (known != spaces.end() && answer && answer->is_object()) {
    Json merged = spaceRecord(*known);
    for (const char* field : {"muted_until", "mentions_only"}) {
      if (answer->contains(field)) merged[field] = answer->at(field);
    }
    replaceSpace(spaceId, merged);
  }
  // Chats are refreshed whether or not the local space was updated.
  co_await host_->refreshChats();
}

Task<void> Spaces::markSpaceRead(std::string spaceId) { co_await host_->markSpaceRead(std::move(spaceId)); }

Task<void> Spaces::updateSpaceApps(std::string spaceId, std::map<std::string, bool> apps) {
  Json switches = Json::object();
  for (const auto& [product, on] : apps) switches[product] = on;
  Json change = Json::object();
  // The request carries only {"apps": {...}}, with every switch given in `apps`.
  change["apps"] = std::move(switches);
  const Answer answer = co_await api_->updateSpace(spaceId, std::move(change));
  // The space is replaced only when the answer carries a readable record for the same space;
  // otherwise nothing local changes.
  if (const Json* record = recordOf(answer, "space")) replaceSpace(spaceId, *record);
}

Task<std::string> Spaces::acceptShare(std::string code, std::string spaceId) {
  const Answer answer = co_await api_->acceptShare(code, Json(std::move(spaceId)));
  std::string chatId = putAnsweredChat(answer);
  // Only spaces are refreshed here; the accepted chat was already put into the host.
  co_await refreshSpaces();
  co_return chatId;
}

Task<void> Spaces::stopSharing(std::string spaceId, std::string channelId, std::string otherSpaceId) {
  co_await api_->stopSharing(spaceId, channelId, otherSpaceId);
  co_await rotateQuietly(channelId);
  co_await host_->refreshChat(std::move(channelId));
}

Task<Json> Spaces::allChannels(std::string spaceId) {
  const Answer answer = co_await api_->allChannels(spaceId);
  // No answer yields an empty array; any answer is passed on as it came.
  co_return answer.value_or(Json::array());
}

Task<std::string> Spaces::inviteLink(std::string spaceId) {
  const Answer answer = co_await api_->spaceInvite(spaceId);
  const std::string code = answer ? textField(*answer, "code") : std::string();
  // An answer without a code throws rather than building a link that ends in the bare join path.
  if (code.empty()) throw UnreadableResponse();
  co_return spaceInviteLink(origin_, code);
}

Task<void> Spaces::spaceUpdated(Json payload) {
  // A deletion or a notification change refreshes chats as well as spaces; any other update
  // refreshes spaces only.
  if (flagField(payload, "deleted") || flagField(payload, "notifications")) {
    co_await refreshAll();
  } else {
    co_await refreshSpaces();
  }
}

}  // namespace velna::core
