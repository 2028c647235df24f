/*
 * Reads single values out of document-property XML by scanning text rather than parsing it.
 * xmlElementText finds the first start tag whose name matches, then walks forward collecting only
 * the text at nesting depth zero, decoding references through decodeReference and appendUtf8,
 * until the first end tag at that depth. xmlElementCount takes that text, trims XML whitespace and
 * accepts it only as a whole number in range. Any missing or unclosed markup yields nothing
 * instead of partial results.
 */
#include "core/preparation/office_properties.h"

#include <charconv>

namespace velna::core {
namespace {

// Counts above this bound are refused as not plausible.
constexpr std::int64_t kMaxCount = 100000;

// Characters that end a tag name; '/' is among them, so an end tag such as "</title>" yields an
// empty name.
bool endsTagName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '<'; }

// A prefixed name must match exactly; an unprefixed one also matches any prefix, e.g. "pages"
// matches "ep:pages" but "dc:title" does not match "title".
bool nameMatches(std::string_view tagName, std::string_view wanted) {
  if (tagName == wanted) return true;
  if (wanted.find(':') != std::string_view::npos) return false;
  const auto colon = tagName.find(':');
  return colon != std::string_view::npos && tagName.substr(colon + 1) == wanted;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  // Zero, values past the Unicode range and surrogate halves are dropped silently.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // E.g. 0xE9 gives 0xC3 then 0xA9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Decodes one reference starting at '&'; returns the characters consumed
// (the '&' alone when the reference is not one this knows).
std::size_t decodeReference(std::string_view text, std::string& out) {
  const auto semicolon = text.find(';');
  // The 12-character limit keeps the search for the body short; a longer or missing body leaves
  // the '&' as plain text.
  if (semicolon == std::string_view::npos || semicolon > 12) {
    out += '&';
    return 1;
  }
  const std::string_view body = text.substr(1, semicolon - 1);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, character] : kNamed) {
    if (body == entity) {
      out += character;
      return semicolon + 1;
    }
  }
  // Numeric references in decimal or hexadecimal, e.g. "#233" and "#xE9" both give 233.
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // Every digit must be consumed and there must be at least one, so "#x;" or "#12a;" stay
    // literal.
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
      appendUtf8(out, code);
      return semicolon + 1;
    }
  }
  out += '&';
  return 1;
}

}  // namespace

std::optional<std::string> xmlElementText(std::string_view xml, std::string_view name) {
  // Each '<' is tried in turn as a start tag; end tags, comments and names that differ are
  // skipped.
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    std::size_t nameEnd = at + 1;
    while (nameEnd < xml.size() && !endsTagName(xml[nameEnd])) ++nameEnd;
    const std::string_view tagName = xml.substr(at + 1, nameEnd - at - 1);
    if (!nameMatches(tagName, name)) continue;
    const auto close = xml.find('>', nameEnd);
    if (close == std::string_view::npos) return std::nullopt;
    // A self-closing element such as "<title/>" has empty text.
    if (xml[close - 1] == '/') return std::string();  // an empty element
    // The text up to this element's end tag; nested markup is left out.
    std::string text;
    int depth = 0;
    // depth counts the nested elements open inside the match; only depth-zero text is kept.
    for (std::size_t i = close + 1; i < xml.size();) {
      if (xml[i] == '<') {
        const auto end = xml.find('>', i);
        if (end == std::string_view::npos) return std::nullopt;
        const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
        const bool selfClosing = xml[end - 1] == '/';
        // The first end tag at depth zero ends the text, whatever its name.
        if (closing && depth == 0) return text;
        if (closing) --depth;
        else if (!selfClosing && xml[i + 1] != '!' && xml[i + 1] != '?') ++depth;
        i = end + 1;
      } else if (xml[i] == '&') {
        std::string decoded;
        const std::size_t used = decodeReference(xml.substr(i), decoded);
        // References inside nested elements are still consumed whole, so their text never leaks
        // in.
        if (depth == 0) text += decoded;
        i += used;
      } else {
        if (depth == 0) text += xml[i];
        ++i;
      }
    }
    // The element was never closed.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int64_t> xmlElementCount(std::string_view xml, std::string_view name) {
  const std::optional<std::string> text = xmlElementText(xml, name);
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\n' || digits.front() == '\t' || digits.front() == '\r')) digits.remove_prefix(1);
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\n' || digits.back() == '\t' || digits.back() == '\r')) digits.remove_suffix(1);
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // E.g. " 12\n" gives 12, while "-3", "12a", an empty text and 100001 give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || count < 0 || count > kMaxCount) {
    return std::nullopt;
  }
  return count;
}

}  // namespace velna::core
