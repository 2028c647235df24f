// What the page may capture: the microphone, for voice messages, and only
// for the program's own page. Cameras and screens are never given to it.
#pragma once

#include <string_view>

namespace velna::host {

struct CaptureRequest {
  std::string_view pageUri;  // the address of the page that asks
  bool audio = false;
  bool video = false;
  bool display = false;
};

// True when the request asks for the microphone alone, from the interface
// served by the program itself.
bool allowsCapture(const CaptureRequest& request);

}  // namespace velna::host
