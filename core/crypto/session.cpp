/*
 * Wraps a libolm Olm session in an OlmHandle and offers pickling, its id, encryption, decryption
 * and pre-key matching. Each call gets the raw session through handle_.get(), which raises once
 * the session has been freed. Input that libolm overwrites is copied first, and every result is
 * compared with olm_error() so that handle_.fail can raise with libolm's detail.
 */
#include "core/crypto/session.h"

#include <olm/olm.h>

#include "core/crypto/crypto_checks.h"
#include "core/primitives/random.h"

namespace velna::core {

// Only a pre-key message yields its body; any other type raises.
std::string_view preKeyBody(const OlmMessage& message) {
  if (message.type != kPreKeyMessage) throwCryptoError(crypto_text::kExpectedPreKey);
  return message.body;
}

// The handle made by the default constructor is released when it is replaced by the unpickled one.
Session Session::unpickle(std::string_view pickle, ByteView pickleKey) {
  Session session;
  session.handle_ = OlmHandle<SessionTraits>::unpickle(pickle, pickleKey, crypto_text::kUnpickleSession);
  return session;
}

std::string Session::pickle(ByteView pickleKey) const { return handle_.pickle(pickleKey); }

std::string Session::sessionId() const {
  // olm_session_id already has the (object, out, size) shape that text() expects, so it is passed
  // directly.
  return handle_.text(olm_session_id_length(handle_.get()), "could not read the session id", olm_session_id);
}

bool Session::hasReceivedMessage() const { return olm_session_has_received_message(handle_.get()) != 0; }

OlmMessage Session::encrypt(std::string_view plaintext) {
  OlmSession* session = handle_.get();
  const std::size_t type = olm_encrypt_message_type(session);
  if (type == olm_error()) handle_.fail(crypto_text::kCouldNotEncrypt);
  // Only the two Olm message types are accepted; any other value raises with the number appended.
  if (type != kPreKeyMessage && type != kNormalMessage) {
    throwCryptoError(std::string(crypto_text::kUnexpectedType) + std::to_string(type));
  }
  // Exactly as many random bytes as libolm asks for, kept in secret memory.
  SecretBytes random = randomSecret(olm_encrypt_random_length(session));
  std::string body(olm_encrypt_message_length(session, plaintext.size()), '\0');
  const std::size_t written = olm_encrypt(session, plaintext.data(), plaintext.size(), random.data(), random.size(),
                                          body.data(), body.size());
  if (written == olm_error()) handle_.fail(crypto_text::kCouldNotEncrypt);
  body.resize(written);
  return {static_cast<unsigned>(type), std::move(body)};
}

std::string Session::decrypt(const OlmMessage& message) { return open(message, crypto_text::kCouldNotDecrypt); }

std::string Session::open(const OlmMessage& message, std::string_view failure) {
  if (message.type != kPreKeyMessage && message.type != kNormalMessage) throwCryptoError(crypto_text::kMessageType);
  OlmSession* session = handle_.get();
  // libolm decodes the body in place, so every call gets a fresh copy.
  std::string scratch = message.body;
  // This call decodes `scratch` in place, so `scratch` is reset from the message below; without
  // that, olm_decrypt would read already-decoded bytes.
  const std::size_t maxLength = olm_decrypt_max_plaintext_length(session, message.type, scratch.data(), scratch.size());
  if (maxLength == olm_error()) {
    handle_.fail(message.type == kPreKeyMessage ? crypto_text::kInvalidPreKeyMessage : crypto_text::kInvalidMessage);
  }
  scratch = message.body;
  // Sized to libolm's upper bound; takePlaintext receives the true length that olm_decrypt
  // returns.
  std::string plaintext(maxLength, '\0');
  const std::size_t length =
      olm_decrypt(session, message.type, scratch.data(), scratch.size(), plaintext.data(), plaintext.size());
  if (length == olm_error()) handle_.fail(failure);
  return takePlaintext(plaintext, length);
}

bool Session::matchesPreKey(std::string_view peerIdentityKey, std::string_view preKeyBody) const {
  OlmSession* session = handle_.get();
  // The peer key is checked before libolm sees it, and the body is copied because libolm writes
  // into it.
  checkCurve25519Key(peerIdentityKey);
  std::string scratch(preKeyBody);
  const std::size_t matches = olm_matches_inbound_session_from(session, peerIdentityKey.data(), peerIdentityKey.size(),
                                                               scratch.data(), scratch.size());
  if (matches == olm_error()) handle_.fail(crypto_text::kInvalidPreKeyMessage);
  // libolm returns 1 for a match and 0 otherwise; its failure value raises above instead.
  return matches == 1;
}

bool Session::matchesPreKey(std::string_view peerIdentityKey, const OlmMessage& preKey) const {
  // Raises unless the message is a pre-key message, then checks its body.
  return matchesPreKey(peerIdentityKey, preKeyBody(preKey));
}

}  // namespace velna::core
