/*
 * Recognises link addresses in text decoded to UTF-32. isValidAddress accepts trimmed http, https
 * and mailto addresses, while bareLinkLength and wwwLinkLength measure a link that starts at a
 * given position, cut trailing punctuation and unmatched closing brackets, and then validate what
 * remains. findWwwLinks scans a whole text for www links. Each measure charges an optional
 * WorkBudget, and findWwwLinks returns the links found before a WorkBudgetExceeded.
 */
#include "core/content/addresses.h"

#include "core/content/text_units.h"

namespace velna::core {

namespace {

bool isForbiddenInAddress(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || c == '<' || c == '>' || c == '"' || c == '\\';
}

// Characters that end a bare link.
bool endsBareLink(char32_t c) {
  return isWhiteSpace(c) || c == '<' || c == '>' || c == '"' || c == '\\' || c == '`';
}

bool isTrailingPunctuation(char32_t c) {
  switch (c) {
    case '.':
    case ',':
    case ':':
    case ';':
    case '!':
    case '?':
    case '\'':
    case '"':
    case '*':
    case '_':
    case '~':
    case '`':
    case U'\u2026':
      return true;
    default:
      return false;
  }
}

// Only ASCII letters are folded, so every prefix compared against must be written in lower case.
char32_t asciiLowerChar(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool startsWithIgnoringCase(std::u32string_view text, std::size_t at, std::u32string_view prefix) {
  // The first test stops the unsigned subtraction from wrapping when at lies past the end.
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLowerChar(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

// Cuts trailing punctuation, and a closing bracket while the link holds more
// of it than of its opening partner.
std::size_t cutTrailing(std::u32string_view link) {
  static constexpr std::u32string_view kClosers = U")]}";
  static constexpr std::u32string_view kOpeners = U"([{";
  // Brackets are counted over the whole link, and the same index pairs each opener in kOpeners
  // with its closer in kClosers.
  std::size_t open[3] = {0, 0, 0};
  std::size_t close[3] = {0, 0, 0};
  for (char32_t c : link) {
    if (auto i = kOpeners.find(c); i != std::u32string_view::npos) ++open[i];
    if (auto i = kClosers.find(c); i != std::u32string_view::npos) ++close[i];
  }
  std::size_t length = link.size();
  while (length > 0) {
    const char32_t last = link[length - 1];
    if (isTrailingPunctuation(last)) {
      --length;
      continue;
    }
    const auto which = kClosers.find(last);
    // For example, in "x.org/a_(b))." the dot goes first; then one ")" goes because the counts are
    // 2 closers to 1 opener; the next ")" stays because the counts are now equal.
    if (which != std::u32string_view::npos && close[which] > open[which]) {
      --close[which];
      --length;
      continue;
    }
    break;
  }
  return length;
}

bool isHostStart(char32_t c) { return isLetterOrDigit(c) || c == '['; }

bool isWordChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void charge(WorkBudget* budget, std::size_t steps) {
  if (budget != nullptr) budget->spend(steps);
}

}  // namespace

bool isValidAddress(std::u32string_view address) {
  while (!address.empty() && isWhiteSpace(address.front())) address.remove_prefix(1);
  while (!address.empty() && isWhiteSpace(address.back())) address.remove_suffix(1);
  // Both counts are checked because a character outside the Basic Multilingual Plane counts once
  // here but twice in UTF-16.
  if (address.size() > kMaxAddress || utf16Length(address) > kMaxAddress) return false;
  for (char32_t c : address) {
    if (isForbiddenInAddress(c)) return false;
  }
  for (std::u32string_view scheme : {U"http://", U"https://"}) {
    if (startsWithIgnoringCase(address, 0, scheme)) {
      // A matched scheme decides the result at once: at least one character must follow it, and it
      // must be a letter, a digit or "[".
      return address.size() > scheme.size() && isHostStart(address[scheme.size()]);
    }
  }
  static constexpr std::u32string_view kMailto = U"mailto:";
  if (!startsWithIgnoringCase(address, 0, kMailto)) return false;
  const auto at = address.find(U'@', kMailto.size());
  // A mailto address needs a non-empty local part before the first "@", with no white space in it,
  // and a letter or digit right after the "@".
  if (at == std::u32string_view::npos || at == kMailto.size()) return false;
  for (std::size_t i = kMailto.size(); i < at; ++i) {
    if (isWhiteSpace(address[i])) return false;
  }
  return at + 1 < address.size() && isLetterOrDigit(address[at + 1]);
}

bool isValidAddress(std::string_view address) { return isValidAddress(decodeUtf8(address)); }

std::size_t bareLinkLength(std::u32string_view text, std::size_t at, WorkBudget* budget) {
  if (at >= text.size()) return 0;
  const char32_t first = asciiLowerChar(text[at]);
  if (first != 'h' && first != 'm') return 0;
  if (at > 0) {
    const char32_t before = text[at - 1];
    // A link cannot start inside a word or right after "/" or "@".
    if (isLetterOrDigit(before) || before == '/' || before == '@') return 0;
  }
  std::size_t schemeLength = 0;
  for (std::u32string_view scheme : {U"http://", U"https://", U"mailto:"}) {
    if (startsWithIgnoringCase(text, at, scheme)) schemeLength = scheme.size();
  }
  if (schemeLength == 0) return 0;
  std::size_t end = at + schemeLength;
  while (end < text.size() && !endsBareLink(text[end])) ++end;
  if (end == at + schemeLength) return 0;
  charge(budget, 3 * (end - at));  // the scan, the cut and the check
  const auto length = cutTrailing(text.substr(at, end - at));
  // A cut link that fails validation gives 0 rather than a shorter length.
  return isValidAddress(text.substr(at, length)) ? length : 0;
}

std::size_t wwwLinkLength(std::u32string_view text, std::size_t at, WorkBudget* budget) {
  if (!startsWithIgnoringCase(text, at, U"www.")) return 0;
  if (at > 0) {
    const char32_t before = text[at - 1];
    if (isWordChar(before) || before == '@' || before == '/' || before == '.' || before == '-') return 0;
  }
  std::size_t end = at + 4;
  while (end < text.size() && (isLetterOrDigit(text[end]) || text[end] == '-' || text[end] == '.')) ++end;
  // A path is scanned only when the host is followed by "/", "?" or "#".
  if (end < text.size() && (text[end] == '/' || text[end] == '?' || text[end] == '#')) {
    while (end < text.size() && !endsBareLink(text[end])) ++end;
  }
  charge(budget, 3 * (end - at));
  const auto link = text.substr(at, cutTrailing(text.substr(at, end - at)));
  if (link.size() <= 4 || link.find(U'.', 4) == std::u32string_view::npos) return 0;
  // The link is checked as if it had an https scheme, because isValidAddress accepts only
  // addresses with a scheme.
  return isValidAddress(U"https://" + std::u32string(link)) ? link.size() : 0;
}

std::vector<std::string> findWwwLinks(std::string_view text) {
  const auto decoded = decodeUtf8(text);
  auto budget = WorkBudget::forLength(decoded.size());
  std::vector<std::string> links;
  try {
    for (std::size_t i = 0; i < decoded.size();) {
      if (const auto length = wwwLinkLength(decoded, i, &budget); length > 0) {
        links.push_back(encodeUtf8(std::u32string_view(decoded).substr(i, length)));
        // Skipping past the whole link stops its own characters from starting another match.
        i += length;
      } else {
        ++i;
      }
    }
  } catch (const WorkBudgetExceeded&) {
  }
  return links;
}

}  // namespace velna::core
