/*
 * Encodes and parses the 16-byte spool header: the 8-byte marker, then the committed length as a
 * 64-bit big-endian number.
 */
#include "host/io/spool_record.h"

#include "host/io/transfer_rules.h"

namespace velna::host {

namespace {

constexpr std::string_view kMagic{"velna-s1", 8};

}  // namespace

std::string encodeSpoolHeader(std::uint64_t committedLength) {
  std::string header(kMagic);
  for (int shift = 56; shift >= 0; shift -= 8) {
    // The most significant byte comes first, so a length of 258 ends the header in the bytes 01
    // 02.
    header.push_back(static_cast<char>((committedLength >> shift) & 0xff));
  }
  return header;
}

std::optional<std::uint64_t> parseSpoolHeader(std::string_view header) {
  if (header.size() != kSpoolHeaderSize || header.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::uint64_t length = 0;
  for (const char c : header.substr(kMagic.size())) length = (length << 8) | static_cast<unsigned char>(c);
  // A well-formed header that claims more than the file limit counts as no header.
  if (length > kMaxFileBytes) return std::nullopt;
  return length;
}

}  // namespace velna::host
