// Bodies of the host commands that belong to the application itself, and the
// page's access to the window, the opener and deep links.
#pragma once

#include "host/app/deep_links.h"
#include "host/app/main_window.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

void installAppCommands(Dispatcher& dispatcher, const DeepLinks& deepLinks, const MainWindow& window);

}  // namespace velna::host
