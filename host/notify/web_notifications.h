// The page's standard Notification object, delivered to the desktop.
#pragma once

#include <webkit2/webkit2.h>

namespace velna::host {

// Grants notifications to the interface's own origin, so the page's
// permission reads "granted". WebKit takes this only before the first page
// loads.
void allowWebNotifications(WebKitWebContext* context);

// Sends every notification the page shows through showNotification.
void deliverWebNotifications(WebKitWebView* view);

}  // namespace velna::host
