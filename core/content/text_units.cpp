/*
 * Holds the UTF-8 and UTF-16 helpers behind the content limits, together with Unicode character
 * classes taken from ICU. Text comes in as UTF-8. Anything that needs per-character work decodes
 * to UTF-32 with decodeUtf8, where bad bytes become U+FFFD, and encodes back with appendUtf8 or
 * encodeUtf8. Lengths and cuts are measured in UTF-16 code units, so a character above U+FFFF
 * counts as 2. The trimming and collapsing helpers share isWhiteSpace, so the two always agree on
 * what counts as space.
 */
#include "core/content/text_units.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velna::core {

// Decodes using ICU's U8_NEXT_OR_FFFD, which advances i past each sequence and yields U+FFFD for
// an ill-formed one.
std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound on the number of code points, so out never reallocates.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The ICU macros index with int32_t.
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative value for an ill-formed sequence, so the first bad sequence ends
    // the check.
    if (c < 0) return false;
  }
  return true;
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range.
void appendUtf8(std::string& out, char32_t c) {
  // Values past U+10FFFF and lone surrogates cannot be encoded, so they are written as U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // Two bytes carry 11 bits: for example é (0xE9) gives 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Four bytes cover U+10000 to U+10FFFF, which is 21 bits split 3+6+6+6.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  // Reserving one byte per code point is a lower bound; multi-byte characters grow the string
  // beyond it.
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::size_t utf16Length(std::u32string_view text) {
  std::size_t units = 0;
  for (char32_t c : text) units += utf16Length(c);
  return units;
}

// Counts straight from the bytes without decoding, so it matches the decoded count only for valid
// UTF-8.
std::size_t utf16Length(std::string_view text) {
  // Every byte that does not continue a sequence starts one code unit; a
  // four-byte lead starts a surrogate pair.
  std::size_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

// Decodes first so that a cut can only fall between whole characters. For "ab😀c" with 3 units:
// a=1, b=2, then the emoji would make 4 > 3, so the result is "ab".
std::string cutToUtf16(std::string_view text, std::size_t units) {
  std::string out;
  std::size_t used = 0;
  for (char32_t c : decodeUtf8(text)) {
    used += utf16Length(c);
    if (used > units) break;
    appendUtf8(out, c);
  }
  return out;
}

bool isWhiteSpace(char32_t c) {
  // ICU does not list U+FEFF as white space, but web trimming removes it, so it is added here.
  if (c == 0xFEFF) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool isLetter(char32_t c) {
  // The ASCII range takes a fast path that accepts only a to z and A to Z.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Outside ASCII, any general category under L (letters) counts.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // The N mask covers Nd, Nl and No, so a character such as ½ counts as a digit here.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool isPunctuationOrSymbol(char32_t c) {
  // Covers all P and S categories, for example « (Pi) and ~ (Sm).
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isAsciiPunctuation(char32_t c) {
  // The four ranges are ! to /, : to @, [ to `, and { to ~, which is every printable ASCII
  // character that is neither a letter nor a digit.
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

std::string trimWhiteSpace(std::string_view text) {
  const auto decoded = decodeUtf8(text);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && isWhiteSpace(decoded[begin])) ++begin;
  while (end > begin && isWhiteSpace(decoded[end - 1])) --end;
  // Only the untrimmed middle is encoded again, so invalid input comes back with U+FFFD in its
  // place.
  return encodeUtf8(std::u32string_view(decoded).substr(begin, end - begin));
}

std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  for (char32_t c : decodeUtf8(text)) {
    if (isWhiteSpace(c)) {
      // A blank is only owed once something has been written, so leading white space never
      // produces one.
      pendingBlank = !out.empty();
      continue;
    }
    // A pending blank is written only before the next non-space character, so trailing white space
    // is dropped. For example "  a \n b  " becomes "a b".
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    appendUtf8(out, c);
  }
  return out;
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  // Compares the lowercased prefix of text with the lowercased prefix, after checking that text is
  // long enough for the substr.
  return text.size() >= prefix.size() && asciiLower(text.substr(0, prefix.size())) == asciiLower(prefix);
}

}  // namespace velna::core
