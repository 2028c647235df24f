// A stand-in for the crypto layer: the "envelope" is the content as JSON
// text, and switches make chosen messages fail to decrypt.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/chats/chat_crypto_port.h"
#include "core/chats/records.h"
#include "core/content/validator.h"
#include "core/json/json_fields.h"

namespace velna::core::testing {

// The envelope FakeChatCrypto makes for `content`.
inline Json fakeEnvelope(const Json& content) { return Json{{"fake", content.dump()}}; }

class FakeChatCrypto final : public ChatCryptoPort {
 public:
  std::set<std::string> missingKeys;  // message ids that decrypt as "missing_key"
  std::set<std::string> invalid;      // message ids that decrypt as "invalid"
  int decrypts = 0;
  int encrypts = 0;
  // Key work asked for, in order: "prepare:<chat>", "rotate:<chat>",
  // "forget:<user or *>", "request", "share-own".
  std::vector<std::string> keyCalls;

  // The members each content was encrypted for, in order.
  std::vector<std::set<std::string>> encryptedFor;

  Task<Json> encrypt(Json chat, Json content) override {
    ++encrypts;
    encryptedFor.push_back(memberIds(chat));
    co_return fakeEnvelope(content);
  }

  Task<DecryptOutcome> decrypt(Json stored) override {
    ++decrypts;
    const std::string id = textField(stored, "id");
    if (missingKeys.contains(id)) co_return DecryptOutcome::failed(DecryptKind::MissingKey);
    if (invalid.contains(id)) co_return DecryptOutcome::failed(DecryptKind::Invalid);
    std::optional<Content> content = readContent(textField(stored["envelope"], "fake"));
    if (!content) co_return DecryptOutcome::failed(DecryptKind::Malformed);
    co_return DecryptOutcome::decrypted(std::move(*content), KeyTrust::Verified);
  }

  Task<void> prepare(Json chat) override {
    keyCalls.push_back("prepare:" + textField(chat, "id"));
    co_return;
  }
  Task<void> rotate(std::string chatId) override {
    keyCalls.push_back("rotate:" + chatId);
    co_return;
  }
  Task<void> forgetDevices(std::optional<std::string> userId) override {
    keyCalls.push_back("forget:" + userId.value_or("*"));
    co_return;
  }
  Task<void> requestKeys() override {
    keyCalls.push_back("request");
    co_return;
  }
  Task<void> shareWithNewOwnDevices() override {
    keyCalls.push_back("share-own");
    co_return;
  }
  void onKeysArrived(KeysArrived listener) override { listener_ = std::move(listener); }

  // Keys for `chatId` arrived: the listed messages decrypt from now on.
  void keysArrive(const std::string& chatId) {
    missingKeys.clear();
    if (listener_) listener_(chatId);
  }

 private:
  KeysArrived listener_;
};

}  // namespace velna::core::testing
