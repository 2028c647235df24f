// InboundGroupSession: the receiving side of a Megolm session, from its
// first known index onward. Replay detection is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/olm_handle.h"
#include "core/crypto/olm_traits.h"

namespace velna::core {

struct DecryptedGroup {
  std::string plaintext;
  std::uint32_t messageIndex = 0;
};

class InboundGroupSession {
 public:
  // From a signed session key as GroupSession::sessionKey gives it.
  static InboundGroupSession create(std::string_view sessionKey);
  // From an unsigned exported key as exportAt gives it.
  static InboundGroupSession importKey(std::string_view exportedKey);
  static InboundGroupSession unpickle(std::string_view pickle, ByteView pickleKey);
  std::string pickle(ByteView pickleKey) const;

  std::string sessionId() const;
  std::uint32_t firstKnownIndex() const;
  DecryptedGroup decrypt(std::string_view message);
  // The exported key from `index`, or nothing below the first known index.
  std::optional<std::string> exportAt(std::uint32_t index) const;

  void free() { handle_.release(); }

 private:
  InboundGroupSession() = default;
  using Init = std::size_t (*)(OlmInboundGroupSession*, const std::uint8_t*, std::size_t);
  static InboundGroupSession fromKey(std::string_view key, Init init, std::string_view failure);
  OlmHandle<InboundGroupSessionTraits> handle_;
};

}  // namespace velna::core
