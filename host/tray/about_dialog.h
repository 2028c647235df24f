// The About box of the tray's "About Velna".
#pragma once

#include <gtk/gtk.h>

namespace velna::host {

// Shows the About box, or brings the open one forward; `*open` tracks it
// and is null again once the user closes it.
void showAboutDialog(GtkWidget** open);

}  // namespace velna::host
