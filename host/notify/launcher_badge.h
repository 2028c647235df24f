// The unread count on the desktop's launcher: the launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update) for the program's desktop
// entry, which docks and panels that show counts listen for.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string_view>

namespace velna::host {

// The signal's parameters: the entry's "application://" address and the
// properties "count" and "count-visible". Zero hides the badge. Floating.
GVariant* launcherEntryUpdate(std::string_view desktopEntryId, std::uint32_t count);

// Sends the update for this program's entry on the session bus; failures
// are ignored, a desktop without a dock simply shows no badge.
void setLauncherBadge(std::uint32_t count);

}  // namespace velna::host
