// What the chats need from the crypto layer: envelopes for outgoing
// content, content out of stored messages, key sharing ahead of sending,
// and word when new keys arrived.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/crypto/decrypt_outcome.h"
#include "core/runtime/task.h"
#include "core/web/address.h"

namespace velna::core {

class ChatCryptoPort {
 public:
  using KeysArrived = std::function<void(const std::string& chatId)>;

  virtual ~ChatCryptoPort() = default;
  // `chat` has its complete member list.
  virtual Task<Json> encrypt(Json chat, Json content) = 0;
  // The content comes validated; every fault of the message is an outcome.
  virtual Task<DecryptOutcome> decrypt(Json storedMessage) = 0;
  virtual Task<void> prepare(Json chat) = 0;
  virtual Task<void> rotate(std::string chatId) = 0;
  virtual Task<void> forgetDevices(std::optional<std::string> userId) = 0;
  // Asks the user's other devices and the senders for every key still
  // wanted, now.
  virtual Task<void> requestKeys() = 0;
  // Gives the user's newly seen devices the keys held here.
  virtual Task<void> shareWithNewOwnDevices() = 0;
  // One listener; called on the core loop with the chat whose keys arrived.
  virtual void onKeysArrived(KeysArrived listener) = 0;
};

}  // namespace velna::core
