// Text helpers shared by the content model. "Characters" in content limits
// are UTF-16 code units, the unit every client of the messenger counts in;
// cuts never split a surrogate pair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/web/text.h"

namespace velna::core {

// Invalid UTF-8 sequences decode as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);
void appendUtf8(std::string& out, char32_t c);
bool isValidUtf8(std::string_view text);

std::size_t utf16Length(std::string_view text);
std::size_t utf16Length(std::u32string_view text);
inline std::size_t utf16Length(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The longest prefix of at most `units` UTF-16 code units.
std::string cutToUtf16(std::string_view text, std::size_t units);

// Unicode white space (as trimmed by the web platform, so U+FEFF too).
bool isWhiteSpace(char32_t c);
bool isLetter(char32_t c);
// Any Unicode number (decimal digits, letter-like and other numbers).
bool isDigit(char32_t c);
bool isMark(char32_t c);
bool isPunctuationOrSymbol(char32_t c);
bool isAsciiPunctuation(char32_t c);
inline bool isLetterOrDigit(char32_t c) { return isLetter(c) || isDigit(c); }

std::string trimWhiteSpace(std::string_view text);
// Runs of white space become one blank; the ends are trimmed.
std::string collapseWhiteSpace(std::string_view text);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

}  // namespace velna::core
