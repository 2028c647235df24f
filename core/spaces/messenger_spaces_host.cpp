#include "core/spaces/messenger_spaces_host.h"

#include <utility>

namespace velna::core {

namespace {

class MessengerSpacesHost final : public SpacesHost {
 public:
  explicit MessengerSpacesHost(std::shared_ptr<MessengerClient> messenger) : messenger_(std::move(messenger)) {}

  std::vector<Space> spaces() const override { return messenger_->getState()->spaces; }
  void showSpaces(std::vector<Space> spaces) override { messenger_->showSpaces(std::move(spaces)); }
  void putChat(Json chat) override { messenger_->putChat(std::move(chat)); }
  Task<void> refreshChats() override { return messenger_->refreshChats(); }
  Task<void> refreshChat(std::string chatId) override { return messenger_->refreshChat(std::move(chatId)); }
  Task<void> rotateGroupKey(std::string chatId) override { return messenger_->rotateGroupKey(std::move(chatId)); }
  Task<void> markSpaceRead(std::string spaceId) override { return messenger_->markSpaceRead(std::move(spaceId)); }

 private:
  std::shared_ptr<MessengerClient> messenger_;
};

}  // namespace

std::shared_ptr<SpacesHost> messengerSpacesHost(std::shared_ptr<MessengerClient> messenger) {
  return std::make_shared<MessengerSpacesHost>(std::move(messenger));
}

}  // namespace velna::core
