#include "core/web/path_segment.h"

namespace velna::core {

namespace {

bool breaksSegment(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '%';
}

// U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
bool isC1Control(std::string_view text, std::size_t at) {
  if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 == text.size()) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

}  // namespace

bool isPathSegment(std::string_view text) {
  if (text.empty() || text.size() > kMaxPathSegmentBytes || text == "." || text == "..") return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (breaksSegment(static_cast<unsigned char>(text[at])) || isC1Control(text, at)) return false;
  }
  return true;
}

}  // namespace velna::core
