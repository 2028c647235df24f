#include "core/spaces/messenger_spaces_host.h"

#include <stdexcept>
#include <utility>

namespace velna::core {

namespace {

// Holds the messenger weakly: whoever owns both keeps the messenger, whose
// crypto port may lead back to that owner.
class MessengerSpacesHost final : public SpacesHost {
 public:
  explicit MessengerSpacesHost(std::weak_ptr<MessengerClient> messenger) : messenger_(std::move(messenger)) {}

  std::vector<Space> spaces() const override { return messenger()->getState()->spaces; }
  void showSpaces(std::vector<Space> spaces) override { messenger()->showSpaces(std::move(spaces)); }
  void putChat(Json chat) override { messenger()->putChat(std::move(chat)); }
  Task<void> refreshChats() override {
    const std::shared_ptr<MessengerClient> held = messenger();
    co_await held->refreshChats();
  }
  Task<void> refreshChat(std::string chatId) override {
    const std::shared_ptr<MessengerClient> held = messenger();
    co_await held->refreshChat(std::move(chatId));
  }
  Task<void> rotateGroupKey(std::string chatId) override {
    const std::shared_ptr<MessengerClient> held = messenger();
    co_await held->rotateGroupKey(std::move(chatId));
  }
  Task<void> markSpaceRead(std::string spaceId) override {
    const std::shared_ptr<MessengerClient> held = messenger();
    co_await held->markSpaceRead(std::move(spaceId));
  }

 private:
  // Held for the length of each call, so a sign-out meanwhile cannot end it
  // under the call.
  std::shared_ptr<MessengerClient> messenger() const {
    std::shared_ptr<MessengerClient> held = messenger_.lock();
    if (!held) throw std::runtime_error(std::string(kSpacesClosed));
    return held;
  }

  std::weak_ptr<MessengerClient> messenger_;
};

}  // namespace

std::shared_ptr<SpacesHost> messengerSpacesHost(const std::shared_ptr<MessengerClient>& messenger) {
  return std::make_shared<MessengerSpacesHost>(messenger);
}

}  // namespace velna::core
