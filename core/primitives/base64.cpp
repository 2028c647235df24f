/*
 * Encodes bytes to Base64 text and decodes it back under three strictness forms. Both encoders
 * share one routine that differs only in alphabet and padding. Decoding always uses one table
 * built from the standard alphabet, so text in the URL alphabet never decodes. Decoding first
 * settles padding by form, then packs 6-bit values into bytes and, outside the lenient form,
 * checks the unused bits of the last character.
 */
#include "core/primitives/base64.h"

#include <array>
#include <cstdint>

namespace velna::core {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every byte outside the standard alphabet maps to -1, which the decoder treats as a refusal; '='
// is one such byte.
constexpr std::array<std::int8_t, 256> decodingTable() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kStandard.size(); ++i) {
    table[static_cast<unsigned char>(kStandard[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kDecoding = decodingTable();

std::string encode(ByteView bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // This is the padded length: 2 bytes give (2 + 2) / 3 * 4 = 4 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(group >> shift) & 63]);
  }
  // For "fo", left is 2: three characters come from its 16 bits, and one '=' pads the text to
  // four.
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t group = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
    out.push_back(alphabet[(group >> 18) & 63]);
    out.push_back(alphabet[(group >> 12) & 63]);
    if (left == 2) out.push_back(alphabet[(group >> 6) & 63]);
    if (pad) out.append(3 - left, '=');
  }
  return out;
}

}  // namespace

std::string base64Encode(ByteView bytes) { return encode(bytes, kStandard, true); }

std::string base64UrlEncode(ByteView bytes) { return encode(bytes, kUrl, false); }

std::optional<SecretBytes> base64Decode(std::string_view text, Base64Form form) {
  const bool canonical = form != Base64Form::Lenient;
  if (form == Base64Form::Canonical) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.ends_with('=')) text.remove_suffix(text.ends_with("==") ? 2 : 1);
  } else if (form == Base64Form::Lenient && text.size() % 4 == 0 && text.ends_with('=')) {
    text.remove_suffix(text.ends_with("==") ? 2 : 1);
  }
  // A length of 1 mod 4 leaves 6 bits, too few for a byte. Unpadded text keeps any '=' up to here,
  // and the table then refuses it.
  if (text.size() % 4 == 1) return std::nullopt;
  SecretBytes out(text.size() * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  std::size_t written = 0;
  for (const char c : text) {
    const int value = kDecoding[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    // Only the low bits + 8 bits of group are ever read, so older bits shifted off the 32-bit word
    // do not matter. After "Zh", 4 bits remain, and h (33) leaves 0001 there, which the canonical
    // check below refuses.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.data()[written++] = static_cast<std::uint8_t>(group >> bits);
    }
  }
  // Left-over bits of the last character must be zero in the canonical form.
  if (canonical && bits > 0 && (group & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace velna::core
