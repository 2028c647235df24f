// Test builds only: lets a WebDriver script open a media stream the way the
// core does, so playback through the program can be driven end to end.
// Never part of a program the page could ask for keys in.
#pragma once

#include "host/bridge/dispatcher.h"
#include "host/core_host/desktop_media_outlet.h"

namespace velna::host {

// "__media_stream_open" {url, fileKey, iv (Base64), size, chunkSize, mime}
// answers the stream's id, or the outlet's refusal.
void installMediaAutomation(Dispatcher& dispatcher, DesktopMediaOutlet& outlet);

}  // namespace velna::host
