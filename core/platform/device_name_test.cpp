#include "core/platform/device_name.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

TEST(DeviceName, BrowserAndSystemFromTheUserAgent) {
  struct Case {
    const char* agent;
    const char* browser;
    const char* desktop;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36", "Chrome on Linux",
       "Velna for Linux"},
      {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "Edge on Windows",
       "Velna for Windows"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Gecko/20100101 Firefox/121.0", "Firefox on macOS",
       "Velna for macOS"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604.1", "Safari on iOS", "Velna for iOS"},
      {"Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Safari/537.36 OPR/80", "Opera on Android", "Velna for Android"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) Chrome/120.0", "Chrome on ChromeOS", "Velna for ChromeOS"},
      {"curl/8.0", "Browser", "Velna for desktop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browserDescription(c.agent), c.browser) << c.agent;
    EXPECT_EQ(desktopDeviceName(c.agent), c.desktop) << c.agent;
  }
}

}  // namespace
}  // namespace velna::core
