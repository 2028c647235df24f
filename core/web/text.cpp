/*
 * Cleans text that arrives from the network. wellFormedUtf8 walks the input one sequence at a
 * time. sequenceLength checks each lead byte and the ranges its continuation bytes may take.
 * Well-formed sequences are copied, and each maximal ill-formed subpart becomes one U+FFFD.
 * asciiLower and trimBlanksAndTabs are independent of that walk.
 */
#include "core/web/text.h"

namespace velna::core {

namespace {

// U+FFFD as its three UTF-8 bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or the length of its
// maximal ill-formed subpart as a negative number.
int sequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  // An ASCII byte is a whole sequence on its own.
  if (lead < 0x80) return 1;
  int length = 0;
  // Only the second byte of a sequence is checked against low..high. E0 and F0 raise low to refuse
  // overlong forms, ED lowers high to refuse surrogates, and F4 lowers high to stay at or below
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // C0, C1, F5..FF and any stray continuation byte 80..BF can never start a sequence, so each of
    // them is replaced alone.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A sequence cut off by the end of input counts its lead and its valid continuations as one
    // subpart: "E2 82" at the end gives -2 and so a single U+FFFD.
    if (at + i >= bytes.size()) return -i;
    const unsigned char next = byte(at + i);
    // For example ED A0 80 fails here at i=1, since A0 is above 9F. The walk then replaces ED, A0
    // and 80 one by one: three U+FFFD.
    const bool fits = i == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
    if (!fits) return -i;
  }
  return length;
}

}  // namespace

std::string wellFormedUtf8(std::string_view bytes) {
  std::string out;
  // Only a hint: each replaced byte can grow to three, so the output may be longer than the input.
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int length = sequenceLength(bytes, at);
    if (length > 0) {
      out.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);
      // -length is at least 1, so the loop always moves forward.
      at += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A-Z change; bytes of multibyte UTF-8 are all at or above 0x80 and pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Trims only space and tab, not CR or LF. The result views the caller's storage, which must
// outlive it.
std::string_view trimBlanksAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace velna::core
