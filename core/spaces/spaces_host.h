// What the spaces need of the chats: the state they publish spaces in, chat
// records put or fetched again, and a channel's group key replaced.
#pragma once

#include <string>
#include <vector>

#include "core/runtime/task.h"
#include "core/spaces/space.h"
#include "core/web/address.h"

namespace velna::core {

class SpacesHost {
 public:
  virtual ~SpacesHost() = default;
  virtual std::vector<Space> spaces() const = 0;
  virtual void showSpaces(std::vector<Space> spaces) = 0;
  // A chat record as the service answered it (checked by the chats).
  virtual void putChat(Json chat) = 0;
  virtual Task<void> refreshChats() = 0;
  // A chat the service no longer has leaves the list.
  virtual Task<void> refreshChat(std::string chatId) = 0;
  virtual Task<void> rotateGroupKey(std::string chatId) = 0;
  virtual Task<void> markSpaceRead(std::string spaceId) = 0;
};

}  // namespace velna::core
