#include "host/app/packaging.h"

#include <array>
#include <cstddef>

#ifndef VELNA_PACKAGE_KIND
#define VELNA_PACKAGE_KIND "unknown"
#endif

#define VELNA_PACKAGE_MARKER_PREFIX "VELNA-PACKAGE-KIND:"

namespace velna::host {

namespace {

constexpr std::size_t kPrefixSize = sizeof(VELNA_PACKAGE_MARKER_PREFIX) - 1;
constexpr std::size_t kFieldSize = 16;

// In a section of its own and kept although nothing names it, so that a
// packaging step finds it. Volatile keeps its value out of the debug
// information (one copy to patch) and makes every read go to the bytes in
// the file, which may have been patched since the build. The compiler
// refuses a kind too long for the field.
[[gnu::section(".velna_package"), gnu::used]] const volatile char kMarker[kPrefixSize + kFieldSize] =
    VELNA_PACKAGE_MARKER_PREFIX VELNA_PACKAGE_KIND;

}  // namespace

PackageKind parsePackageKind(std::string_view field) {
  const std::string_view name = field.substr(0, field.find('\0'));
  if (name == "deb") return PackageKind::Deb;
  if (name == "rpm") return PackageKind::Rpm;
  if (name == "appimage") return PackageKind::AppImage;
  if (name == "msi") return PackageKind::Msi;
  if (name == "nsis") return PackageKind::Nsis;
  return PackageKind::Unknown;
}

PackageKind packageKind() {
  std::array<char, kFieldSize> field{};
  for (std::size_t i = 0; i < kFieldSize; ++i) field[i] = kMarker[kPrefixSize + i];
  return parsePackageKind(std::string_view(field.data(), field.size()));
}

bool installedFromLinuxPackage(PackageKind kind) { return kind == PackageKind::Deb || kind == PackageKind::Rpm; }

bool checksForUpdatesAutomatically(PackageKind kind) { return !installedFromLinuxPackage(kind); }

}  // namespace velna::host
