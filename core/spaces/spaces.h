// Spaces: the user's spaces and what changes them (joining, leaving,
// channels, notifications, apps, shares), each followed by the refresh the
// change needs. Spaces are published in the chat state through SpacesHost.
// Lives on the core loop.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/api/api_client.h"
#include "core/spaces/spaces_host.h"

namespace velna::core {

// What a new channel is made with.
struct NewChannel {
  std::string name;
  std::string topic;
  bool isPrivate = false;
  bool announcement = false;  // only admins post
  bool everyone = false;      // everyone in the space is in it
};

// Leaving a space, or deleting it (its owner only).
enum class Departure { Leave, Delete };

class Spaces {
 public:
  // `origin`: the service's origin, which links are made on.
  Spaces(std::shared_ptr<ApiClient> api, std::shared_ptr<SpacesHost> host, std::string origin);

  ApiClient& api() { return *api_; }
  const std::string& origin() const { return origin_; }

  Task<void> refreshSpaces();
  // After a change made through the service directly; a channel gone leaves
  // the list.
  Task<void> refreshChannel(std::string chatId);
  // Both answer the space.
  Task<Space> createSpace(std::string name, std::string about);
  Task<Space> joinSpace(std::string code);
  Task<void> leaveSpace(std::string spaceId, Departure departure);
  // Answers the channel's chat id.
  Task<std::string> createChannel(std::string spaceId, NewChannel channel);
  Task<void> joinChannel(std::string spaceId, std::string channelId);
  Task<void> leaveChannel(std::string spaceId, std::string channelId);
  // The channel's group key is replaced before the chat is fetched again; a
  // failed replacement raises.
  Task<void> removeFromChannel(std::string spaceId, std::string channelId, std::string userId);
  Task<void> updateChannel(std::string spaceId, std::string channelId, Json changes);
  Task<void> deleteChannel(std::string spaceId, std::string channelId);
  Task<void> setSpaceNotifications(std::string spaceId, Json settings);
  Task<void> markSpaceRead(std::string spaceId);
  // `apps`: product to on (true) or off (false).
  Task<void> updateSpaceApps(std::string spaceId, std::map<std::string, bool> apps);
  // Answers the channel's chat id.
  Task<std::string> acceptShare(std::string code, std::string spaceId);
  Task<void> stopSharing(std::string spaceId, std::string channelId, std::string otherSpaceId);
  Task<Json> allChannels(std::string spaceId);
  // A new open invite link of the space.
  Task<std::string> inviteLink(std::string spaceId);

  // `space.updated`: with `deleted` or `notifications` the chats are fetched
  // again with the spaces, else the spaces alone.
  Task<void> spaceUpdated(Json payload);

 private:
  // The space replaced by `record`, when it reads as this space.
  void replaceSpace(const std::string& spaceId, const Json& record);
  Task<void> refreshAll();
  // Puts the chat an answer carries and answers its id; an answer without
  // one cannot be used.
  std::string putAnsweredChat(const Answer& answer);
  // Replaces the channel's group key; failures are left for the next send.
  Task<void> rotateQuietly(std::string channelId);

  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SpacesHost> host_;
  std::string origin_;
};

}  // namespace velna::core
