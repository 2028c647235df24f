/*
 * Decides whether one version string is newer than another under semantic-versioning precedence.
 * After an optional leading 'v' is dropped, each string is parsed into three numeric fields plus
 * dot-separated pre-release and build identifier lists. compare then orders the two field by
 * field. When either side cannot be parsed, the candidate counts as newer whenever the two raw
 * strings differ.
 */
#include "host/updates/semantic_version.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velna::host {
namespace {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string_view> preRelease;
  std::vector<std::string_view> build;
};

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> number(std::string_view text) {
  // Leading zeros are not allowed in a numeric part ("01").
  if (!isDigits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports out of range for values above 2^64-1, so such a part fails the parse.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string_view>> identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Empty identifiers fail, so "1.0.0-a..b" and a trailing dot are refused. Only ASCII letters,
    // digits and hyphens are allowed.
    if (part.empty() || part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                            std::string_view::npos) {
      return std::nullopt;
    }
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<Version> parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  // Build metadata is split off first at the first '+', so a hyphen inside it, as in
  // "1.0.0+build-7", is not taken for a pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1));
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // The first '-' starts the pre-release, and later hyphens stay inside its identifiers. For
  // example, "1.0.0-rc-1" has the single identifier "rc-1".
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    version.preRelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t index = 0; index < 3; ++index) {
    const std::size_t dot = text.find('.');
    if ((index < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    *fields[index] = *value;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return version;
}

// Identifier lists in semantic-version precedence: numbers below words,
// numbers by value, words in ASCII order, a shorter list first on a tie.
int compareIdentifiers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t index = 0; index < a.size() && index < b.size(); ++index) {
    const bool aNumber = isDigits(a[index]);
    const bool bNumber = isDigits(b[index]);
    if (aNumber != bNumber) return aNumber ? -1 : 1;
    // Comparing digit strings by length first and then by text orders them by value without
    // converting them. For example, "9" comes before "10".
    if (aNumber && a[index].size() != b[index].size()) return a[index].size() < b[index].size() ? -1 : 1;
    if (const int order = a[index].compare(b[index]); order != 0) return order < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // For example, "alpha" sorts before "alpha.1".
  return a.size() < b.size() ? -1 : 1;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release is newer than any of its pre-releases.
  if (a.preRelease.empty() != b.preRelease.empty()) return a.preRelease.empty() ? 1 : -1;
  if (const int order = compareIdentifiers(a.preRelease, b.preRelease); order != 0) return order;
  // Build identifiers break any remaining tie, so "1.0.0+2" counts as newer than "1.0.0+1".
  return compareIdentifiers(a.build, b.build);
}

}  // namespace

bool isNewerVersion(std::string_view candidate, std::string_view running) {
  const auto a = parse(candidate);
  const auto b = parse(running);
  // For example, a running version named "dev" makes any different candidate newer, while
  // identical strings never are.
  if (!a || !b) return candidate != running;
  // Only a strict increase counts, so equal versions, including "v1.2.3" against "1.2.3", return
  // false.
  return compare(*a, *b) > 0;
}

}  // namespace velna::host
