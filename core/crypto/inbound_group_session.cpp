/*
 * Wraps libolm's inbound group session. A session comes from a signed session key, an exported key
 * or a pickle. The two key paths share fromKey and differ only in the libolm initialiser and the
 * failure message. Decryption sizes the output first and then decrypts, and each libolm call gets
 * its own copy of the input.
 */
#include "core/crypto/inbound_group_session.h"

#include <olm/inbound_group_session.h>
#include <olm/olm.h>

#include "core/crypto/crypto_checks.h"

namespace velna::core {

InboundGroupSession InboundGroupSession::fromKey(std::string_view key, Init init, std::string_view failure) {
  InboundGroupSession session;
  OlmInboundGroupSession* olm = session.handle_.get();
  std::string scratch(key);  // libolm may decode it in place
  const std::size_t result = init(olm, reinterpret_cast<const std::uint8_t*>(scratch.data()), scratch.size());
  // The copy is wiped before the result is checked, so the key text is cleared on success and on
  // failure alike.
  wipe(scratch);
  if (result == olm_error()) session.handle_.fail(failure);
  return session;
}

InboundGroupSession InboundGroupSession::create(std::string_view sessionKey) {
  return fromKey(sessionKey, olm_init_inbound_group_session, crypto_text::kInvalidSessionKey);
}

InboundGroupSession InboundGroupSession::importKey(std::string_view exportedKey) {
  return fromKey(exportedKey, olm_import_inbound_group_session, crypto_text::kInvalidExportedKey);
}

InboundGroupSession InboundGroupSession::unpickle(std::string_view pickle, ByteView pickleKey) {
  InboundGroupSession session;
  session.handle_ =
      OlmHandle<InboundGroupSessionTraits>::unpickle(pickle, pickleKey, crypto_text::kUnpickleInboundGroupSession);
  return session;
}

std::string InboundGroupSession::pickle(ByteView pickleKey) const { return handle_.pickle(pickleKey); }

std::string InboundGroupSession::sessionId() const {
  return handle_.text(olm_inbound_group_session_id_length(handle_.get()), "could not read the session id",
                      olm_inbound_group_session_id);
}

std::uint32_t InboundGroupSession::firstKnownIndex() const {
  return olm_inbound_group_session_first_known_index(handle_.get());
}

DecryptedGroup InboundGroupSession::decrypt(std::string_view message) {
  OlmInboundGroupSession* olm = handle_.get();
  // libolm decodes the message in place, so each call gets a fresh copy.
  std::string scratch(message);
  auto* bytes = reinterpret_cast<std::uint8_t*>(scratch.data());
  // An error here means the message could not even be measured, and the handle is failed before
  // any decrypt is tried.
  const std::size_t maxLength = olm_group_decrypt_max_plaintext_length(olm, bytes, scratch.size());
  if (maxLength == olm_error()) handle_.fail(crypto_text::kInvalidGroupMessage);
  // The sizing call has altered scratch in place, so it is refilled from the message before the
  // real decrypt.
  scratch = message;
  bytes = reinterpret_cast<std::uint8_t*>(scratch.data());
  std::string plaintext(maxLength, '\0');
  std::uint32_t index = 0;
  // On success, `index` receives the message index the message carried, which is returned with the
  // plaintext.
  const std::size_t length = olm_group_decrypt(olm, bytes, scratch.size(),
                                               reinterpret_cast<std::uint8_t*>(plaintext.data()), plaintext.size(), &index);
  if (length == olm_error()) {
    // Whatever partial plaintext was written is wiped before failing.
    wipe(plaintext);
    handle_.fail(crypto_text::kCouldNotDecrypt);
  }
  return {takePlaintext(plaintext, length), index};
}

std::optional<std::string> InboundGroupSession::exportAt(std::uint32_t index) const {
  OlmInboundGroupSession* olm = handle_.get();
  // An index below the first known one gets nothing, without calling libolm.
  if (index < olm_inbound_group_session_first_known_index(olm)) return std::nullopt;
  std::string key(olm_export_inbound_group_session_length(olm), '\0');
  const std::size_t written =
      olm_export_inbound_group_session(olm, reinterpret_cast<std::uint8_t*>(key.data()), key.size(), index);
  if (written == olm_error()) return std::nullopt;
  // The buffer was sized for libolm's export length and is cut to the bytes actually written.
  key.resize(written);
  return key;
}

}  // namespace velna::core
