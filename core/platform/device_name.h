// How this device is described to the service and in the devices list.
#pragma once

#include <string>
#include <string_view>

namespace velna::core {

// "Chrome on Linux", "Firefox", "Browser on Windows", ...
std::string browserDescription(std::string_view userAgent);
// The system a user-agent text names ("iOS", "Linux", ...), empty when none.
std::string systemName(std::string_view userAgent);
// "Velna for Linux", or "Velna for desktop" when the system is unknown.
std::string desktopDeviceName(std::string_view userAgent);

}  // namespace velna::core
