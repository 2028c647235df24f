// The commands that draw the user's attention: set_unread (tray tooltip and
// launcher badge), ring and stop_ring (window, attention request,
// notification), and set_in_call, which the update checker reads before it
// restarts the program.
#pragma once

#include <cstdint>
#include <functional>

#include "host/app/main_window.h"
#include "host/bridge/dispatcher.h"
#include "host/tray/tray.h"

namespace velna::host {

// The unread count in the tray's tooltip and on the launcher badge.
void showUnreadCount(Tray* tray, const MainWindow& window, std::uint32_t count);

// `tray` is null on a desktop without one. Every body answers null; a
// missing tray or window, or a desktop that refuses a request, is skipped.
// `setInCall` tells the update checker.
void installTrayCommands(Dispatcher& dispatcher, Tray* tray, const MainWindow& window,
                         std::function<void(bool)> setInCall);

}  // namespace velna::host
