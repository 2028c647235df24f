// The user's own settings in MessengerClient: a chat's (muting, mentions
// only, tones; they apply on all the user's devices) and the quiet hours the
// service applies to its push notifications. Each answer is shown at once.
#include "core/chats/answers.h"
#include "core/chats/messenger_client.h"
#include "core/chats/records.h"

namespace velna::core {

Task<void> MessengerClient::updateChatSettings(std::string chatId, Json changes) {
  auto self = shared_from_this();
  Task<Answer> updating = deps_.api->updateChatSettings(chatId, std::move(changes));
  const Answer answer = co_await updating;
  if (stopped_) co_return;
  if (auto chat = recordIn(answer, "chat", readChatRecord); chat && textField(*chat, "id") == chatId) {
    putChat(std::move(*chat));
    co_return;
  }
  Task<void> refreshing = refreshChat(std::move(chatId));
  co_await refreshing;
}

Task<void> MessengerClient::setQuietHours(std::optional<Json> hours) {
  auto self = shared_from_this();
  Answer answer;
  if (hours) {
    Task<Answer> saving = deps_.api->setQuietHours(std::move(*hours));
    answer = co_await saving;
  } else {
    Task<Answer> clearing = deps_.api->clearQuietHours();
    answer = co_await clearing;
  }
  if (stopped_ || !answer || !answer->is_object()) co_return;
  // The user record, alone or under "user"; another user's is ignored.
  const auto user = answer->find("user");
  setMe(user != answer->end() && user->is_object() ? *user : *answer);
}

}  // namespace velna::core
