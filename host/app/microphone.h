// Voice recording in the web view: media capture switched on in its
// settings and every capture request answered by `allowsCapture`.
#pragma once

#include <webkit2/webkit2.h>

namespace velna::host {

// `mockDevices`: WebKit's own stand-in microphone instead of the machine's,
// for automated tests without sound hardware.
void allowMicrophone(WebKitWebView* view, bool mockDevices);

}  // namespace velna::host
