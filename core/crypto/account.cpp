/*
 * Wraps a libolm account behind a handle. create seeds it with random bytes whose count libolm
 * reports, and pickle and unpickle persist it under a key. The readers return identity keys,
 * one-time keys and the unpublished fallback key, each parsed from libolm's JSON. Outbound
 * sessions come from a peer's identity and one-time key, and inbound ones from a pre-key message
 * that is opened before its one-time key is removed. InboundCreation carries that plaintext
 * together with a session the caller takes out once.
 */
#include "core/crypto/account.h"

#include <nlohmann/json.hpp>
#include <olm/olm.h>

#include "core/crypto/crypto_checks.h"
#include "core/primitives/random.h"

namespace velna::core {

InboundCreation::InboundCreation(Session session, std::string text)
    : plaintext(std::move(text)), session_(std::move(session)) {}

// session_ is reset after the move, so a second call finds it empty and reports kSessionTaken
// instead of returning a moved-from session.
Session InboundCreation::takeSession() {
  if (!session_) throwCryptoError(crypto_text::kSessionTaken);
  Session session = std::move(*session_);
  session_.reset();
  return session;
}

Account Account::create() {
  Account account;
  OlmAccount* olm = account.handle_.get();
  // libolm reports how many random bytes it needs for the account, and they are held in
  // SecretBytes.
  SecretBytes random = randomSecret(olm_create_account_random_length(olm));
  if (olm_create_account(olm, random.data(), random.size()) == olm_error()) account.handle_.fail("could not create account");
  return account;
}

Account Account::unpickle(std::string_view pickle, ByteView pickleKey) {
  Account account;
  account.handle_ = OlmHandle<AccountTraits>::unpickle(pickle, pickleKey, crypto_text::kUnpickleAccount);
  return account;
}

std::string Account::pickle(ByteView pickleKey) const { return handle_.pickle(pickleKey); }

IdentityKeys Account::identityKeys() const {
  const std::string json = handle_.text(olm_account_identity_keys_length(handle_.get()),
                                       "could not read the identity keys", olm_account_identity_keys);
  const auto keys = nlohmann::json::parse(json);
  // at() throws when libolm's JSON lacks either key, instead of yielding an empty key.
  return {keys.at("curve25519").get<std::string>(), keys.at("ed25519").get<std::string>()};
}

std::string Account::sign(std::string_view message) const {
  // The lambda captures the message and adapts olm_account_sign to the writer shape that text()
  // calls with the account, output buffer and size.
  return handle_.text(olm_account_signature_length(handle_.get()), "could not sign",
                      [message](OlmAccount* olm, std::uint8_t* out, std::size_t size) {
                        return olm_account_sign(olm, message.data(), message.size(), out, size);
                      });
}

std::size_t Account::maxOneTimeKeys() const {
  handle_.get();
  return kMaxOneTimeKeys;
}

void Account::generateOneTimeKeys(std::uint32_t count) {
  OlmAccount* olm = handle_.get();
  SecretBytes random = randomSecret(olm_account_generate_one_time_keys_random_length(olm, count));
  if (olm_account_generate_one_time_keys(olm, count, random.data(), random.size()) == olm_error()) {
    handle_.fail("could not generate one-time keys");
  }
}

// The length and writer pair chooses which list is read, one-time or unpublished fallback keys.
// Both go through parseOlmKeys, and a list it cannot parse is reported as an error.
KeyList Account::readKeys(std::size_t (*length)(const OlmAccount*),
                          std::size_t (*write)(OlmAccount*, void*, std::size_t)) const {
  const std::string json = handle_.text(length(handle_.get()), "could not read the keys", write);
  auto keys = parseOlmKeys(json);
  if (!keys) throwCryptoError("could not read the keys", "unexpected key list");
  return std::move(*keys);
}

KeyList Account::oneTimeKeys() const {
  return readKeys(olm_account_one_time_keys_length, olm_account_one_time_keys);
}

void Account::generateFallbackKey() {
  OlmAccount* olm = handle_.get();
  SecretBytes random = randomSecret(olm_account_generate_fallback_key_random_length(olm));
  if (olm_account_generate_fallback_key(olm, random.data(), random.size()) == olm_error()) {
    handle_.fail("could not generate a fallback key");
  }
}

KeyList Account::fallbackKey() const {
  return readKeys(olm_account_unpublished_fallback_key_length, olm_account_unpublished_fallback_key);
}

bool Account::forgetFallbackKey() {
  OlmAccount* olm = handle_.get();
  // libolm does not say whether it dropped a key, but a pickle holds every
  // fallback key, so its length shrinks exactly when one was dropped.
  const std::size_t before = olm_pickle_account_length(olm);
  olm_account_forget_old_fallback_key(olm);
  return olm_pickle_account_length(olm) < before;
}

// Marked keys are no longer listed as one-time or unpublished fallback keys, so read them for
// upload before this call.
void Account::markKeysAsPublished() { olm_account_mark_keys_as_published(handle_.get()); }

Session Account::createOutboundSession(std::string_view peerIdentityKey, std::string_view peerOneTimeKey) {
  OlmAccount* olm = handle_.get();
  // Both peer keys are checked before a session is allocated or random bytes are drawn.
  checkCurve25519Key(peerIdentityKey);
  checkCurve25519Key(peerOneTimeKey);
  Session session;
  OlmSession* olmSession = session.handle_.get();
  SecretBytes random = randomSecret(olm_create_outbound_session_random_length(olmSession));
  if (olm_create_outbound_session(olmSession, olm, peerIdentityKey.data(), peerIdentityKey.size(),
                                  peerOneTimeKey.data(), peerOneTimeKey.size(), random.data(),
                                  random.size()) == olm_error()) {
    session.handle_.fail(crypto_text::kOutboundSession);
  }
  return session;
}

InboundCreation Account::createInboundSession(std::string_view peerIdentityKey, std::string_view preKeyBody) {
  OlmAccount* olm = handle_.get();
  checkCurve25519Key(peerIdentityKey);
  Session session;
  OlmSession* olmSession = session.handle_.get();
  // preKeyBody is needed again below to open the message, so libolm consumes a copy.
  std::string scratch(preKeyBody);  // decoded in place
  if (olm_create_inbound_session_from(olmSession, olm, peerIdentityKey.data(), peerIdentityKey.size(), scratch.data(),
                                      scratch.size()) == olm_error()) {
    const OlmErrorCode code = olm_session_last_error_code(olmSession);
    // Format, version and base64 failures mean the message itself is unreadable, and they get a
    // distinct error from other creation failures.
    const bool unreadable = code == OLM_BAD_MESSAGE_FORMAT || code == OLM_BAD_MESSAGE_VERSION || code == OLM_INVALID_BASE64;
    session.handle_.fail(unreadable ? crypto_text::kInvalidPreKeyMessage : crypto_text::kInboundSession);
  }
  // Opening decrypts the pre-key message with the new session; if this does not return, the
  // one-time key stays in the account.
  std::string plaintext = session.open({kPreKeyMessage, std::string(preKeyBody)}, crypto_text::kInboundSession);
  // Only after the message opened: a forged message must not use up a key.
  if (olm_remove_one_time_keys(olm, olmSession) == olm_error()) handle_.fail(crypto_text::kInboundSession);
  return {std::move(session), std::move(plaintext)};
}

InboundCreation Account::createInboundSession(std::string_view peerIdentityKey, const OlmMessage& preKey) {
  // Reuses the text overload, so both paths share the key checks and the removal order.
  return createInboundSession(peerIdentityKey, preKeyBody(preKey));
}

}  // namespace velna::core
