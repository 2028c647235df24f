#include "host/tray/tray_commands.h"

#include <cstdint>

#include "host/notify/launcher_badge.h"
#include "host/notify/notifier.h"
#include "host/tray/tray_menu.h"

namespace velna::host {

void showUnreadCount(Tray* tray, const MainWindow& window, std::uint32_t count) {
  if (tray != nullptr) tray->setTooltip(trayTooltip(count));
  if (window.window != nullptr) setLauncherBadge(count);
}

void installTrayCommands(Dispatcher& dispatcher, Tray* tray, const MainWindow& window,
                         std::function<void(bool)> setInCall) {
  dispatcher.handleNow("set_unread", [tray, window](const Call& call) -> Answer {
    showUnreadCount(tray, window, call.args["count"].get<std::uint32_t>());
    return nullptr;
  });

  dispatcher.handleNow("ring", [window](const Call& call) -> Answer {
    showMainWindow(window);
    // The persistent kind: it stays until stop_ring or until the window has
    // the focus.
    if (window.window != nullptr) gtk_window_set_urgency_hint(window.window, TRUE);
    showNotification(call.args["title"].get<std::string>(), call.args["body"].get<std::string>());
    return nullptr;
  });

  // The notification stays: the desktop keeps it in its list.
  dispatcher.handleNow("stop_ring", [window](const Call&) -> Answer {
    if (window.window != nullptr) gtk_window_set_urgency_hint(window.window, FALSE);
    return nullptr;
  });

  dispatcher.handleNow("set_in_call", [setInCall = std::move(setInCall)](const Call& call) -> Answer {
    setInCall(call.args["inCall"].get<bool>());
    return nullptr;
  });
}

}  // namespace velna::host
