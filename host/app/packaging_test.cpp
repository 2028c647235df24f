/*
 * Tests the package-kind marker in two ways. It parses hand-made fields, and it maps every kind to
 * its update rule. It also scans this test's own executable for the marker that a packaging step
 * patches.
 */
#include "host/app/packaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/app/paths.h"

namespace velna::host {
namespace {

using namespace std::string_view_literals;

TEST(Packaging, ReadsTheMarkerField) {
  // The sv literals keep the embedded NUL bytes in each field's length. A field shorter than 16
  // bytes is still accepted. The name ends at the first NUL, so "deb\0rpm" reads as Deb and
  // "\0deb" is empty. Names must match exactly: case, a trailing space and a longer word all give
  // Unknown.
  const std::pair<std::string_view, PackageKind> cases[] = {
      {"deb\0\0\0\0\0\0\0\0\0\0\0\0\0"sv, PackageKind::Deb},
      {"rpm"sv, PackageKind::Rpm},
      {"appimage\0\0\0\0\0\0\0\0"sv, PackageKind::AppImage},
      {"msi"sv, PackageKind::Msi},
      {"nsis"sv, PackageKind::Nsis},
      {"unknown\0\0\0\0\0\0\0\0\0"sv, PackageKind::Unknown},
      {"deb\0rpm"sv, PackageKind::Deb},
      {""sv, PackageKind::Unknown},
      {"\0deb"sv, PackageKind::Unknown},
      {"DEB"sv, PackageKind::Unknown},
      {"deb "sv, PackageKind::Unknown},
      {"debian"sv, PackageKind::Unknown},
  };
  for (const auto& [field, kind] : cases) EXPECT_EQ(parsePackageKind(field), kind) << field;
}

TEST(Packaging, OnlyLinuxPackagesLeaveUpdatesToTheSystem) {
  const std::pair<PackageKind, bool> cases[] = {
      {PackageKind::Deb, true},  {PackageKind::Rpm, true},   {PackageKind::AppImage, false},
      {PackageKind::Msi, false}, {PackageKind::Nsis, false}, {PackageKind::Unknown, false},
  };
  for (const auto& [kind, packaged] : cases) {
    EXPECT_EQ(installedFromLinuxPackage(kind), packaged) << static_cast<int>(kind);
    EXPECT_EQ(checksForUpdatesAutomatically(kind), !packaged) << static_cast<int>(kind);
  }
}

// The marker is what a packaging step patches: it must be in the executable
// once, with a field of the documented shape that reads as packageKind().
TEST(Packaging, TheExecutableCarriesOnePatchableMarker) {
  // Reads the running test binary itself.
  const std::string binary = readFile("/proc/self/exe");
  const std::string prefix = std::string("VELNA-PACKAGE") + "-KIND:";  // split: no second copy in this file
  constexpr std::size_t fieldSize = 16;
  std::size_t found = 0;
  std::string field;
  // The search restarts one byte after each hit, so every occurrence is counted. `field` keeps the
  // last one found.
  for (auto at = binary.find(prefix); at != std::string::npos; at = binary.find(prefix, at + 1)) {
    ++found;
    field = binary.substr(at + prefix.size(), fieldSize);
  }
  ASSERT_EQ(found, 1u);
  // A marker at the very end of the file would give a short substring.
  ASSERT_EQ(field.size(), fieldSize);
  const auto nameEnd = field.find('\0');
  // At least one NUL byte of padding is required, so a name has at most 15 characters.
  ASSERT_NE(nameEnd, std::string::npos);
  EXPECT_TRUE(std::all_of(field.begin() + static_cast<std::ptrdiff_t>(nameEnd), field.end(),
                          [](char c) { return c == '\0'; }));
  EXPECT_EQ(parsePackageKind(field), packageKind());
  const std::string name = field.substr(0, nameEnd);
  // Besides "unknown", only a recognised kind passes, so a misspelled configured kind fails here.
  EXPECT_TRUE(name == "unknown" || parsePackageKind(name) != PackageKind::Unknown) << name;
}

}  // namespace
}  // namespace velna::host
