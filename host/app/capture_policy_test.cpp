#include "host/app/capture_policy.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(CapturePolicy, MicrophoneOnlyForTheProgramsOwnPage) {
  struct Case {
    const char* page;
    bool audio, video, display, allowed;
  };
  // Each row gives the page, the audio, video and display requests, and the expected verdict.
  const Case cases[] = {
      {"velna-app://localhost/index.html", true, false, false, true},
      {"velna-app://localhost/", true, false, false, true},
      {"velna-app://localhost/index.html", false, true, false, false},
      {"velna-app://localhost/index.html", true, true, false, false},
      {"velna-app://localhost/index.html", false, false, true, false},
      {"velna-app://localhost/index.html", true, false, true, false},
      {"velna-app://localhost/index.html", false, false, false, false},
      {"velna-app://localhost.evil.test/", true, false, false, false},
      {"velna-app://localhost@evil.test/", true, false, false, false},
      {"velna-app://localhost", true, false, false, false},
      {"https://velna-app.localhost/", true, false, false, false},
      {"https://example.test/velna-app://localhost/", true, false, false, false},
      {"VELNA-APP://LOCALHOST/", true, false, false, false},
      {"about:blank", true, false, false, false},
      {"", true, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowsCapture({.pageUri = c.page, .audio = c.audio, .video = c.video, .display = c.display}), c.allowed)
        << c.page << " audio " << c.audio << " video " << c.video << " display " << c.display;
  }
}

}  // namespace
}  // namespace velna::host
