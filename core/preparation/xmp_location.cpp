/*
 * Blanks XMP entries in place by overwriting them with spaces, using a lenient byte scanner rather
 * than an XML parser. Scanner::run moves to each '<' and hands it to tag. tag skips end tags and
 * '!' or '?' constructs, blanks a matching element through its end tag, or else walks the start
 * tag's attributes and blanks the matching ones. Each helper returns the position to resume from,
 * never past the span's size, so malformed markup ends the scan instead of reading beyond it.
 */
#include "core/preparation/xmp_location.h"

#include <algorithm>

namespace velna::core {
namespace {

bool matches(std::string_view name, XmpEntries entries) {
  // A substring test on the qualified name, so "exif:GPSLatitude" matches whatever its prefix.
  if (entries == XmpEntries::Location) return name.find(":GPS") != std::string_view::npos;
  // Names containing ":MotionPhoto" or ":MicroVideo" match, and "Container:Directory" only
  // exactly.
  return name.find(":MotionPhoto") != std::string_view::npos || name.find(":MicroVideo") != std::string_view::npos ||
         name == "Container:Directory";
}

bool isSpace(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Characters that end an element or attribute name.
bool endsName(std::uint8_t c) { return isSpace(c) || c == '>' || c == '/' || c == '=' || c == '<'; }

class Scanner {
 public:
  Scanner(std::span<std::uint8_t> xml, XmpEntries entries) : xml_(xml), entries_(entries) {}

  void run() {
    std::size_t at = 0;
    while (at < xml_.size()) {
      if (xml_[at] != '<') {
        ++at;
        continue;
      }
      at = tag(at);
    }
  }

 private:
  std::string_view text(std::size_t begin, std::size_t end) const {
    return {reinterpret_cast<const char*>(xml_.data() + begin), end - begin};
  }
  // Spaces replace the bytes so the buffer's length is unchanged.
  void blank(std::size_t begin, std::size_t end) {
    std::fill(xml_.begin() + static_cast<std::ptrdiff_t>(begin), xml_.begin() + static_cast<std::ptrdiff_t>(end), ' ');
  }
  std::size_t nameEnd(std::size_t at) const {
    while (at < xml_.size() && !endsName(xml_[at])) ++at;
    return at;
  }
  // The position after the '>' that closes the tag begun before `at`,
  // skipping quoted values; the end of the data when there is none.
  std::size_t tagEnd(std::size_t at, bool& selfClosing) const {
    std::uint8_t quote = 0;
    for (; at < xml_.size(); ++at) {
      const std::uint8_t c = xml_[at];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        // A '/' just before '>' marks an empty element such as <a/>, which has no end tag to look
        // for.
        selfClosing = at > 0 && xml_[at - 1] == '/';
        return at + 1;
      }
    }
    selfClosing = false;
    return xml_.size();
  }
  // The position after the end tag of `name`, searched from `at`; the end of
  // the data when the element is never closed.
  std::size_t closingEnd(std::size_t at, std::string_view name) const {
    while (at + 2 + name.size() <= xml_.size()) {
      // The name must be followed by a name-ending byte, so "</exif:GPSLatitudeRef>" does not
      // close "exif:GPSLatitude".
      if (xml_[at] == '<' && xml_[at + 1] == '/' && text(at + 2, at + 2 + name.size()) == name &&
          (at + 2 + name.size() == xml_.size() || endsName(xml_[at + 2 + name.size()]))) {
        bool ignored = false;
        return tagEnd(at + 2 + name.size(), ignored);
      }
      ++at;
    }
    return xml_.size();
  }

  std::size_t tag(std::size_t open) {
    const std::size_t nameBegin = open + 1;
    // A '<' as the last byte starts no tag; the scan stops.
    if (nameBegin >= xml_.size()) return xml_.size();
    const std::uint8_t first = xml_[nameBegin];
    // End tags and '!' or '?' constructs are never matched and are skipped to their next unquoted
    // '>'.
    if (first == '/' || first == '!' || first == '?') {
      bool ignored = false;
      return tagEnd(nameBegin, ignored);
    }
    const std::size_t nameStop = nameEnd(nameBegin);
    // A '<' followed by a name-ending byte is not a tag; the scan resumes at the next byte.
    if (nameStop == nameBegin) return nameBegin;
    const std::string_view name = text(nameBegin, nameStop);
    if (matches(name, entries_)) {
      bool selfClosing = false;
      const std::size_t end = tagEnd(nameStop, selfClosing);
      // An empty element, or a start tag that never closes, is blanked only to that point.
      // Otherwise the blank runs through the matching end tag.
      const std::size_t elementEnd = selfClosing || end == xml_.size() ? end : closingEnd(end, name);
      blank(open, elementEnd);
      return elementEnd;
    }
    // For a non-matching element only its start tag is consumed; run then scans its content, so
    // nested matches are still found.
    return attributes(nameStop);
  }

  // Walks the attributes of a start tag, blanking the matching ones.
  std::size_t attributes(std::size_t at) {
    while (at < xml_.size()) {
      while (at < xml_.size() && isSpace(xml_[at])) ++at;
      if (at >= xml_.size()) return at;
      const std::uint8_t c = xml_[at];
      if (c == '>') return at + 1;
      if (c == '<') return at;  // a broken tag; the next one starts here
      // Stray punctuation is stepped over, so each pass moves forward: a name found by nameEnd is
      // never empty here.
      if (c == '/' || c == '=' || c == '"' || c == '\'') {
        ++at;
        continue;
      }
      const std::size_t nameBegin = at;
      at = nameEnd(at);
      const std::string_view name = text(nameBegin, at);
      while (at < xml_.size() && isSpace(xml_[at])) ++at;
      // An attribute without '=' or a quoted value is left as is, and scanning goes on from where
      // it stopped.
      if (at >= xml_.size() || xml_[at] != '=') continue;
      ++at;
      while (at < xml_.size() && isSpace(xml_[at])) ++at;
      if (at >= xml_.size() || (xml_[at] != '"' && xml_[at] != '\'')) continue;
      const std::uint8_t quote = xml_[at];
      const auto close = std::find(xml_.begin() + static_cast<std::ptrdiff_t>(at) + 1, xml_.end(), quote);
      // An unclosed quote runs to the end of the buffer, so the blank then covers everything after
      // the name.
      const std::size_t valueEnd = close == xml_.end() ? xml_.size() : static_cast<std::size_t>(close - xml_.begin()) + 1;
      // Blanks from the name through the closing quote: ` exif:GPSAltitude="12"` keeps its length
      // as spaces.
      if (matches(name, entries_)) blank(nameBegin, valueEnd);
      at = valueEnd;
    }
    return at;
  }

  std::span<std::uint8_t> xml_;
  XmpEntries entries_;
};

}  // namespace

void blankXmpEntries(std::span<std::uint8_t> xmp, XmpEntries entries) { Scanner(xmp, entries).run(); }

}  // namespace velna::core
