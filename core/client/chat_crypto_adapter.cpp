#include "core/client/chat_crypto_adapter.h"

namespace velna::core {

Task<Json> ChatCryptoAdapter::encrypt(Json chat, Json content) { co_return co_await crypto_->encrypt(chat, content); }

Task<DecryptOutcome> ChatCryptoAdapter::decrypt(Json storedMessage) {
  co_return co_await crypto_->decrypt(storedMessage);
}

Task<void> ChatCryptoAdapter::prepare(Json chat) { co_await crypto_->prepare(chat); }

Task<void> ChatCryptoAdapter::rotate(std::string chatId) { co_await crypto_->rotate(std::move(chatId)); }

Task<void> ChatCryptoAdapter::forgetDevices(std::optional<std::string> userId) {
  crypto_->forgetDevices(std::move(userId));
  co_return;
}

Task<void> ChatCryptoAdapter::requestKeys() { co_await crypto_->requestKeys(true); }

Task<void> ChatCryptoAdapter::shareWithNewOwnDevices() { co_await crypto_->shareWithNewOwnDevices(); }

void ChatCryptoAdapter::onKeysArrived(KeysArrived listener) {
  crypto_->onKeysArrived([listener = std::move(listener)](const std::vector<std::string>& chatIds) {
    for (const std::string& chatId : chatIds) listener(chatId);
  });
}

}  // namespace velna::core
