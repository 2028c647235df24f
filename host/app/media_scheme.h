// Serves media streams under velna-media://localhost/<id> for the page's
// media elements. Each request is answered on the I/O runtime, so fetching
// and decrypting never hold up the GTK thread.
#pragma once

#include <webkit2/webkit2.h>

namespace velna::host {

class IoRuntime;
struct MediaStreams;

// Both objects must outlive the web context.
void registerMediaScheme(WebKitWebContext* context, MediaStreams& streams, IoRuntime& io);

}  // namespace velna::host
