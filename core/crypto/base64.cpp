/*
 * Wraps libsodium's Base64 with the original alphabet, where Padding::None selects the no-padding
 * variant and Padding::Required the padded one. Both decoders share one helper that writes into a
 * caller-sized buffer and returns the decoded length, so they differ only in the buffer type.
 */
#include "core/crypto/base64.h"

#include <sodium.h>

namespace velna::core {
namespace {

int variantOf(Padding padding) {
  return padding == Padding::None ? sodium_base64_VARIANT_ORIGINAL_NO_PADDING : sodium_base64_VARIANT_ORIGINAL;
}

// Decodes into `out` (at least the largest possible size); the decoded length
// or nothing.
std::optional<std::size_t> decodeInto(std::string_view text, Padding padding, std::uint8_t* out, std::size_t room) {
  std::size_t length = 0;
  if (sodium_base642bin(out, room, text.data(), text.size(), nullptr, &length, nullptr, variantOf(padding)) != 0) {
    return std::nullopt;
  }
  return length;
}

}  // namespace

std::string base64Encode(ByteView bytes, Padding padding) {
  const int variant = variantOf(padding);
  // The encoded length counts a terminating zero that sodium_bin2base64 writes; for example, 3
  // bytes padded take 4 characters plus the zero, which the resize below removes.
  std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<Bytes> base64Decode(std::string_view text, Padding padding) {
  // Every 4 characters decode to at most 3 bytes, and the extra 3 cover a trailing partial group.
  // For example, 6 unpadded characters get a room of 6 and decode to 4 bytes.
  Bytes bytes(text.size() / 4 * 3 + 3);
  const auto length = decodeInto(text, padding, bytes.data(), bytes.size());
  if (!length) return std::nullopt;
  bytes.resize(*length);
  return bytes;
}

std::optional<SecretBytes> base64DecodeSecret(std::string_view text, Padding padding) {
  SecretBytes room(text.size() / 4 * 3 + 3);
  const auto length = decodeInto(text, padding, room.data(), room.size());
  if (!length) return std::nullopt;
  // Only the decoded prefix is copied out of the oversized room.
  return SecretBytes::copyOf(room.view().first(*length));
}

}  // namespace velna::core
