// How this copy of the program was packaged, which decides whether it looks
// for updates by itself.
//
// The kind is a marker inside the executable: the bytes "VELNA-PACKAGE-KIND:"
// followed by a 16-byte field holding the kind ("deb", "rpm", "appimage",
// "msi", "nsis" or "unknown") padded with NUL bytes. The build writes the
// configured kind; a packaging step may overwrite the field in place.
#pragma once

#include <string_view>

namespace velna::host {

enum class PackageKind { Deb, Rpm, AppImage, Msi, Nsis, Unknown };

// The kind named by a marker field; its first NUL byte ends the name.
PackageKind parsePackageKind(std::string_view field);

// The kind recorded in this executable.
PackageKind packageKind();

// A Debian or RPM package is updated by the system's package manager.
bool installedFromLinuxPackage(PackageKind kind);

bool checksForUpdatesAutomatically(PackageKind kind);

}  // namespace velna::host
