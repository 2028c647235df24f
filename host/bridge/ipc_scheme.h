// The page's way into the host: POST ipc://localhost/<command> with a JSON
// or raw body, answered once with JSON, raw bytes or a failure text; and
// ipc://localhost/__channel_next / __channel_close for channel messages.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace velna::host {

class Dispatcher;
class Channels;

// Both objects must outlive the web context.
void registerIpcScheme(WebKitWebContext* context, const Dispatcher& dispatcher, Channels& channels);

// Runs `task` on the GTK thread.
void postToGtk(std::function<void()> task);

}  // namespace velna::host
