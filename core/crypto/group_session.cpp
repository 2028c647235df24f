/*
 * Wraps libolm's outbound group session. Creation seeds it with fresh randomness. Every reader
 * passes a libolm length, a libolm writer and the error message to report to the handle's text
 * helper.
 */
#include "core/crypto/group_session.h"

#include <olm/olm.h>
#include <olm/outbound_group_session.h>

#include "core/primitives/random.h"

namespace velna::core {

GroupSession GroupSession::create() {
  GroupSession session;
  OlmOutboundGroupSession* olm = session.handle_.get();
  // libolm states how much randomness initialisation needs, and that amount is drawn as secret
  // bytes.
  SecretBytes random = randomSecret(olm_init_outbound_group_session_random_length(olm));
  // A libolm error marks the handle as failed with this message.
  if (olm_init_outbound_group_session(olm, random.data(), random.size()) == olm_error()) {
    session.handle_.fail("could not create group session");
  }
  return session;
}

GroupSession GroupSession::unpickle(std::string_view pickle, ByteView pickleKey) {
  GroupSession session;
  session.handle_ =
      OlmHandle<GroupSessionTraits>::unpickle(pickle, pickleKey, crypto_text::kUnpickleGroupSession);
  return session;
}

std::string GroupSession::pickle(ByteView pickleKey) const { return handle_.pickle(pickleKey); }

std::string GroupSession::sessionId() const {
  return handle_.text(olm_outbound_group_session_id_length(handle_.get()), "could not read the session id",
                      olm_outbound_group_session_id);
}

std::string GroupSession::sessionKey() const {
  return handle_.text(olm_outbound_group_session_key_length(handle_.get()), "could not read the session key",
                      olm_outbound_group_session_key);
}

std::uint32_t GroupSession::messageIndex() const { return olm_outbound_group_session_message_index(handle_.get()); }

std::string GroupSession::encrypt(std::string_view plaintext) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(plaintext.data());
  // The encrypted length depends on the plaintext size. The lambda adapts olm_group_encrypt, which
  // also takes the plaintext, to the writer form the helper calls.
  return handle_.text(olm_group_encrypt_message_length(handle_.get(), plaintext.size()), "could not encrypt",
                      [&](OlmOutboundGroupSession* olm, std::uint8_t* out, std::size_t size) {
                        return olm_group_encrypt(olm, bytes, plaintext.size(), out, size);
                      });
}

}  // namespace velna::core
