// Reading and writing fixed-size integers in untrusted bytes. Callers check
// the bounds first; these never read past what they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velna::core::byte_order {

inline bool fits(std::size_t size, std::size_t offset, std::size_t length) {
  // Comparing length with size - offset only after offset <= size holds means offset + length is
  // never computed and cannot wrap; size 10, offset 8, length 3 fails.
  return offset <= size && length <= size - offset;
}

inline std::uint32_t be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // The first byte is widened before its shift; the 16-bit result sits in a 32-bit value so be32
  // can shift it by 16.
  return static_cast<std::uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}
inline std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return be16(bytes, at) << 16 | be16(bytes, at + 2);
}
inline std::uint64_t be64(std::span<const std::uint8_t> bytes, std::size_t at) {
  // be32 is widened to 64 bits before the shift by 32, which on a 32-bit value would be undefined.
  return static_cast<std::uint64_t>(be32(bytes, at)) << 32 | be32(bytes, at + 4);
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | static_cast<std::uint32_t>(bytes[at + 1]) << 8 | static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
inline void putLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  // Least significant byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void putBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

// A four-character code as the number its bytes spell big-endian.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
  // fourcc("IEND") equals be32 of the bytes I, E, N, D, so a chunk type read with be32 compares
  // directly with it.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

}  // namespace velna::core::byte_order
