// Desktop notifications through the freedesktop Notifications service
// (org.freedesktop.Notifications). No sounds; a click on a notice can act.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <string_view>

namespace velna::host {

// The Notify call's parameters. Titles and bodies come from other people
// (names, message previews), so the body is escaped where the service reads
// markup, and invalid UTF-8 is replaced. Floating.
// With `clickable`, the notice offers the default action, which a click on
// it invokes.
GVariant* notificationParameters(std::string_view title, std::string_view body, bool serviceReadsMarkup,
                                 bool clickable = false);

// Shows a notification with the service's defaults; returns at once, and
// failures (no service on the bus, a refused call) are ignored. `onClick`
// (GTK thread) runs when the user clicks the notice.
void showNotification(const std::string& title, const std::string& body, std::function<void()> onClick = {});

}  // namespace velna::host
