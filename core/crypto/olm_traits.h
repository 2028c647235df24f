// How OlmHandle reaches each kind of libolm object. Declared without libolm's
// headers, so that only the module's own sources see them.
#pragma once

#include <cstddef>
#include <string_view>

extern "C" {
// Incomplete declarations with libolm's type names. The traits only pass pointers to them, so no
// libolm header is needed here.
struct OlmAccount;
struct OlmSession;
struct OlmOutboundGroupSession;
struct OlmInboundGroupSession;
}

namespace velna::core {

// Each expansion declares a struct made only of static functions and a name. OlmHandle uses kName
// as the prefix of its "has been freed" error.
#define VELNA_OLM_TRAITS(TraitsName, OlmType, typeName)                                                         \
  struct TraitsName {                                                                                           \
    using Object = OlmType;                                                                                     \
    static constexpr std::string_view kName = typeName;                                                         \
    static std::size_t size();                                                                                  \
    static Object* init(void* memory);                                                                          \
    static void clear(Object* object);                                                                          \
    static const char* lastError(Object* object);                                                               \
    static std::size_t pickleLength(Object* object);                                                            \
    static std::size_t pickle(Object* object, const void* key, std::size_t keySize, void* out, std::size_t size); \
    static std::size_t unpickle(Object* object, const void* key, std::size_t keySize, void* in, std::size_t size); \
  };

// The outbound group session appears in errors as "GroupSession"; the inbound one keeps its full
// name.
VELNA_OLM_TRAITS(AccountTraits, OlmAccount, "Account")
VELNA_OLM_TRAITS(SessionTraits, OlmSession, "Session")
VELNA_OLM_TRAITS(GroupSessionTraits, OlmOutboundGroupSession, "GroupSession")
VELNA_OLM_TRAITS(InboundGroupSessionTraits, OlmInboundGroupSession, "InboundGroupSession")

#undef VELNA_OLM_TRAITS

}  // namespace velna::core
