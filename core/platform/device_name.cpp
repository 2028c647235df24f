#include "core/platform/device_name.h"

#include <array>
#include <utility>

namespace velna::core {

namespace {

bool has(std::string_view text, std::string_view mark) { return text.find(mark) != std::string_view::npos; }

}  // namespace

std::string systemName(std::string_view userAgent) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kMarks{{
      {"iPhone", "iOS"},
      {"iPad", "iOS"},
      {"iPod", "iOS"},
      {"Android", "Android"},
      {"Mac OS X", "macOS"},
      {"Macintosh", "macOS"},
      {"Windows", "Windows"},
      {"CrOS", "ChromeOS"},
      {"Linux", "Linux"},
  }};
  for (const auto& [mark, name] : kMarks) {
    if (has(userAgent, mark)) return std::string(name);
  }
  return {};
}

std::string browserDescription(std::string_view userAgent) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMarks{{
      {"Edg/", "Edge"},
      {"OPR/", "Opera"},
      {"Firefox/", "Firefox"},
      {"Chrome/", "Chrome"},
      {"Safari/", "Safari"},
  }};
  std::string browser = "Browser";
  for (const auto& [mark, name] : kMarks) {
    if (has(userAgent, mark)) {
      browser = name;
      break;
    }
  }
  const std::string system = systemName(userAgent);
  return system.empty() ? browser : browser + " on " + system;
}

std::string desktopDeviceName(std::string_view userAgent) {
  const std::string system = systemName(userAgent);
  return "Velna for " + (system.empty() ? std::string("desktop") : system);
}

}  // namespace velna::core
