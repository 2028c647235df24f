// Desktop notifications through the freedesktop Notifications service
// (org.freedesktop.Notifications). No sounds, actions or click handling.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace velna::host {

// The Notify call's parameters. Titles and bodies come from other people
// (names, message previews), so the body is escaped where the service reads
// markup, and invalid UTF-8 is replaced. Floating.
GVariant* notificationParameters(std::string_view title, std::string_view body, bool serviceReadsMarkup);

// Shows a notification with the service's defaults; returns at once, and
// failures (no service on the bus, a refused call) are ignored.
void showNotification(const std::string& title, const std::string& body);

}  // namespace velna::host
