/*
 * Defines the traits declared in olm_traits.h by forwarding each one to libolm's C functions,
 * along with libolm's failure value and the pickle key check that OlmHandle runs. One macro pastes
 * the libolm object name into seven function names, so each of the four object kinds is covered by
 * a single line.
 */
#include "core/crypto/olm_traits.h"

#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>

#include "core/crypto/olm_handle.h"

namespace velna::core {

// The sentinel every size_t result from libolm is compared against.
std::size_t olmError() { return ::olm_error(); }

void checkPickleKey(ByteView key) {
  // Anything other than exactly 32 bytes raises before libolm sees the key.
  if (key.size() != 32) throwCryptoError(crypto_text::kPickleKeySize);
}

// libolm names its functions after the object (`olm_account`, `olm_clear_account`,
// `olm_pickle_account`, ...); `object` is that name.
#define VELNA_OLM_TRAITS_IMPL(TraitsName, object)                                                  \
  std::size_t TraitsName::size() { return ::olm_##object##_size(); }                                            \
  TraitsName::Object* TraitsName::init(void* memory) { return ::olm_##object(memory); }                         \
  void TraitsName::clear(Object* o) { ::olm_clear_##object(o); }                                                \
  const char* TraitsName::lastError(Object* o) { return ::olm_##object##_last_error(o); }                    \
  std::size_t TraitsName::pickleLength(Object* o) { return ::olm_pickle_##object##_length(o); }                 \
  std::size_t TraitsName::pickle(Object* o, const void* key, std::size_t keySize, void* out, std::size_t size) { \
    return ::olm_pickle_##object(o, key, keySize, out, size);                                                   \
  }                                                                                                             \
  std::size_t TraitsName::unpickle(Object* o, const void* key, std::size_t keySize, void* in, std::size_t size) { \
    return ::olm_unpickle_##object(o, key, keySize, in, size);                                                  \
  }

// For example, GroupSessionTraits with outbound_group_session makes size() call
// olm_outbound_group_session_size() and pickle() call olm_pickle_outbound_group_session().
VELNA_OLM_TRAITS_IMPL(AccountTraits, account)
VELNA_OLM_TRAITS_IMPL(SessionTraits, session)
VELNA_OLM_TRAITS_IMPL(GroupSessionTraits, outbound_group_session)
VELNA_OLM_TRAITS_IMPL(InboundGroupSessionTraits, inbound_group_session)

#undef VELNA_OLM_TRAITS_IMPL

}  // namespace velna::core
