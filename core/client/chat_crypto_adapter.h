// The chats' view of the crypto layer over the real ChatCrypto.
#pragma once

#include <memory>

#include "core/chats/chat_crypto_port.h"
#include "core/crypto/chat_crypto.h"

namespace velna::core {

class ChatCryptoAdapter final : public ChatCryptoPort {
 public:
  // `crypto` is kept alive as long as the adapter.
  explicit ChatCryptoAdapter(std::shared_ptr<ChatCrypto> crypto) : crypto_(std::move(crypto)) {}

  Task<Json> encrypt(Json chat, Json content) override;
  Task<DecryptOutcome> decrypt(Json storedMessage) override;
  Task<void> prepare(Json chat) override;
  Task<void> rotate(std::string chatId) override;
  Task<void> forgetDevices(std::optional<std::string> userId) override;
  Task<void> requestKeys() override;
  Task<void> shareWithNewOwnDevices() override;
  // Each chat of a batch of arrived keys is reported on its own.
  void onKeysArrived(KeysArrived listener) override;

 private:
  std::shared_ptr<ChatCrypto> crypto_;
};

}  // namespace velna::core
