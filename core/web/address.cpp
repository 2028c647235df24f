/*
 * Builds request addresses as a browser would. resolveAddress joins a base and a path, checks the
 * scheme and authority, then splits off the fragment and the query and percent-encodes each part
 * with its own set of kept bytes. After encoding, "." and ".." segments are resolved. withQuery
 * reads an existing query as form entries, sets the given entries through setPair and writes them
 * back form-encoded, using textForm for each value. socketAddress resolves through resolveAddress
 * and then swaps the scheme.
 */
#include "core/web/address.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/web/text.h"

namespace velna::core {

namespace {

// Upper-case digits, so escapes come out as "%2F" and "%C3".
constexpr char kHex[] = "0123456789ABCDEF";

// The high nibble comes first: byte 0xC3 gives "%C3".
void appendEscaped(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// Percent-encodes the bytes that `keep` refuses.
template <class Keep>
std::string escape(std::string_view text, Keep keep) {
  // Reserving the input length is enough when nothing is escaped; each escape adds two bytes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      out.push_back(c);
    } else {
      appendEscaped(out, byte);
    }
  }
  return out;
}

// OR-ing with 0x20 folds upper-case ASCII letters to lower case ('A' 0x41 becomes 'a' 0x61), so
// one range test covers both cases.
bool isAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
// Space, DEL, controls and every byte of 0x80 and up are excluded, so these are always escaped,
// for example "é" as "%C3%A9".
bool isPrintable(unsigned char c) { return c > 0x20 && c < 0x7F; }
bool inSet(unsigned char c, std::string_view set) { return set.find(static_cast<char>(c)) != std::string_view::npos; }

// The path set escapes backquote and braces but keeps "'". The query set escapes "'" and keeps
// backquote. The fragment set keeps "#", "{" and "}".
bool keepInPath(unsigned char c) { return isPrintable(c) && !inSet(c, "\"#<>?`{}"); }
bool keepInQuery(unsigned char c) { return isPrintable(c) && !inSet(c, "\"#<>'"); }
bool keepInFragment(unsigned char c) { return isPrintable(c) && !inSet(c, "\"<>`"); }
// Form encoding keeps only letters, digits and "*-._". Callers turn spaces into "+" before this
// set is consulted.
bool keepInForm(unsigned char c) { return isAsciiAlnum(c) || inSet(c, "*-._"); }
bool keepInComponent(unsigned char c) { return isAsciiAlnum(c) || inSet(c, "-_.!~*'()"); }

// Only `a` is lowered, so `b` must already be lower case; every caller passes a lower-case
// literal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) { return asciiLower(a) == b; }
// The path is escaped before dots are resolved, and "%" is kept, so escaped dots reach here as
// text and "%2E%2e" counts as "..".
bool isSingleDot(std::string_view s) { return s == "." || equalsIgnoringCase(s, "%2e"); }
bool isDoubleDot(std::string_view s) {
  return s == ".." || equalsIgnoringCase(s, ".%2e") || equalsIgnoringCase(s, "%2e.") ||
         equalsIgnoringCase(s, "%2e%2e");
}

// `path` (starting with "/") with "." and ".." segments resolved.
std::string removeDotSegments(std::string_view path) {
  // `path` must start with "/", since scanning begins at 1. For "/api/x/../y/./z", "api" and "x"
  // are kept, ".." drops "x", "." adds nothing, and the result is "/api/y/z".
  std::vector<std::string_view> kept;
  std::size_t start = 1;
  while (true) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (isDoubleDot(segment)) {
      // At the root, ".." has nothing to drop and is ignored, so the path never climbs above "/".
      if (!kept.empty()) kept.pop_back();
      // A final "." or ".." leaves an empty last segment, so the result ends in "/":
      // "/api/x/%2e%2E/y/.." gives "/api/".
      if (last) kept.emplace_back();
    } else if (isSingleDot(segment)) {
      if (last) kept.emplace_back();
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& segment : kept) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

// The first character must be a letter and the rest letters, digits or "+-.". An empty scheme
// ("://s") and "1http" are refused.
bool validScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiAlnum(static_cast<unsigned char>(scheme[0])) ||
      (scheme[0] >= '0' && scheme[0] <= '9')) {
    return false;
  }
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAsciiAlnum(static_cast<unsigned char>(c)) || inSet(c, "+-."); });
}

// Returns -1 for anything that is not a hex digit. Folding with 0x20 lets 'A'-'F' match 'a'-'f'.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One name or value of a form-encoded query: "+" is a blank, broken
// escapes stay as they are.
std::string decodeFormPart(std::string_view text) {
  // For "a+b%2Cc%zz": "+" becomes a space, "%2C" a comma, and "%zz" stays as it is, giving "a
  // b,c%zz".
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  // The decoded bytes go through wellFormedUtf8 before being returned.
  return wellFormedUtf8(out);
}

// "x y" becomes "x+y", and "é&=+" becomes "%C3%A9%26%3D%2B".
std::string encodeFormPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      out.push_back('+');
    } else if (keepInForm(byte)) {
      out.push_back(c);
    } else {
      appendEscaped(out, byte);
    }
  }
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs parseForm(std::string_view query) {
  Pairs pairs;
  std::size_t start = 0;
  // The loop runs while start is at most the size, so the piece after a final "&" is read. Empty
  // pieces from "&&", or from an empty query, are skipped.
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      // Only the first "=" splits, so "a=b=c" gives ("a", "b=c"). A piece without "=" gives an
      // empty value; the min keeps substr in range.
      const std::size_t equals = std::min(piece.find('='), piece.size());
      pairs.emplace_back(decodeFormPart(piece.substr(0, equals)),
                         decodeFormPart(piece.substr(std::min(equals + 1, piece.size()))));
    }
    start = end + 1;
  }
  return pairs;
}

// The first entry named `name` takes the value and later ones go; a new
// name is appended.
void setPair(Pairs& pairs, const std::string& name, std::string value) {
  auto first = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == name; });
  if (first == pairs.end()) {
    pairs.emplace_back(name, std::move(value));
    return;
  }
  first->second = std::move(value);
  // Later duplicates are removed after the first takes the value: setting a=9 on "a=1&b=2&a=3"
  // leaves "a=9&b=2".
  pairs.erase(std::remove_if(std::next(first), pairs.end(), [&](const auto& pair) { return pair.first == name; }),
              pairs.end());
}

std::string numberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Whole values under 1e21 print without a fraction, so 2.0 gives "2". The zero test turns -0.0
  // into "0". Other values such as 1.5 go through the JSON dump.
  if (value == std::trunc(value) && std::fabs(value) < 1e21) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value == 0 ? 0.0 : value);
    return buffer;
  }
  return Json(value).dump();
}

}  // namespace

// Integer types fall to the default dump (5 gives "5"), as do objects, with invalid UTF-8
// replaced. Null array elements leave an empty slot, so [1,null,2] gives "1,,2", and nested arrays
// are flattened recursively.
std::string textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
      return "null";
    case Json::value_t::number_float:
      return numberText(value.get<double>());
    case Json::value_t::array: {
      std::string out;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        if (!value[i].is_null()) out += textForm(value[i]);
      }
      return out;
    }
    default:
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string encodeComponent(std::string_view text) { return escape(text, keepInComponent); }

std::vector<std::pair<std::string, std::string>> readQuery(std::string_view query) { return parseForm(query); }

std::string resolveAddress(std::string_view baseUrl, std::string_view path) {
  std::string input;
  if (baseUrl.empty()) {
    input = std::string(kFallbackOrigin) + (path.starts_with('/') ? "" : "/") + std::string(path);
  } else {
    input = std::string(baseUrl) + std::string(path);
  }
  const std::size_t schemeEnd = input.find("://");
  // "service.test" has no "://" and is refused, as is a bad scheme.
  if (schemeEnd == std::string::npos || !validScheme(std::string_view(input).substr(0, schemeEnd))) {
    throw AddressError();
  }
  const std::string_view rest = std::string_view(input).substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#\\"), rest.size());
  if (authorityEnd == 0) throw AddressError();

  std::string_view remainder = rest.substr(authorityEnd);
  // The fragment is cut off first, so a "?" inside the fragment stays part of it.
  const std::size_t fragmentStart = std::min(remainder.find('#'), remainder.size());
  const std::string_view fragment = remainder.substr(fragmentStart);
  remainder = remainder.substr(0, fragmentStart);
  const std::size_t queryStart = std::min(remainder.find('?'), remainder.size());
  const std::string_view query = remainder.substr(queryStart);
  std::string pathPart(remainder.substr(0, queryStart));
  std::replace(pathPart.begin(), pathPart.end(), '\\', '/');  // as web addresses of http(s) read it
  if (pathPart.empty()) pathPart = "/";

  // Only the scheme is lower-cased ("HTTPS" gives "https"); the authority is copied as given.
  std::string out = asciiLower(std::string_view(input).substr(0, schemeEnd));
  out += "://";
  out += rest.substr(0, authorityEnd);
  out += removeDotSegments(escape(pathPart, keepInPath));
  // The leading "?" and "#" are dropped before escaping and added back after, so the marks
  // themselves are never escaped.
  if (!query.empty()) out += "?" + escape(query.substr(1), keepInQuery);
  if (!fragment.empty()) out += "#" + escape(fragment.substr(1), keepInFragment);
  return out;
}

std::string withQuery(std::string_view address, const Query& query) {
  const bool anyGiven = std::any_of(query.begin(), query.end(), [](const auto& entry) { return entry.second.has_value(); });
  // With nothing given, even escapes the rewrite would alter stay untouched: "?x=%20y" is returned
  // as it is.
  if (!anyGiven) return std::string(address);

  const std::size_t fragmentStart = std::min(address.find('#'), address.size());
  const std::string_view fragment = address.substr(fragmentStart);
  const std::string_view beforeFragment = address.substr(0, fragmentStart);
  const std::size_t queryStart = std::min(beforeFragment.find('?'), beforeFragment.size());
  // With no "?", the min makes this parse an empty string, giving no pairs.
  Pairs pairs = parseForm(beforeFragment.substr(std::min(queryStart + 1, beforeFragment.size())));
  for (const auto& [name, value] : query) {
    if (value) setPair(pairs, name, textForm(*value));
  }
  std::string serialized;
  for (const auto& [name, value] : pairs) {
    if (!serialized.empty()) serialized += '&';
    // The existing entries are re-encoded too: "x=a+b" is read as "a b" and written back as "a+b".
    serialized += encodeFormPart(name) + "=" + encodeFormPart(value);
  }
  std::string out(beforeFragment.substr(0, queryStart));
  if (!serialized.empty()) out += "?" + serialized;
  out += fragment;
  return out;
}

std::string socketAddress(std::string_view baseUrl, std::string_view path) {
  const std::string address = resolveAddress(baseUrl, path);
  const std::size_t schemeEnd = address.find("://");
  // resolveAddress has already lower-cased the scheme, so only "https" becomes wss; every other
  // scheme becomes ws, and the rest is kept from "://" on.
  return (address.compare(0, schemeEnd, "https") == 0 ? "wss" : "ws") + address.substr(schemeEnd);
}

}  // namespace velna::core
