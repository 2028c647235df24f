// The desktop's save dialog, for save_begin.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "host/io/save_commands.h"

namespace velna::host {

// A picker that shows the dialog on the GTK thread, over `parent`, with the
// name preset and no filters, start folder or title, and hands the choice
// to `postIo`.
SaveTargetPicker gtkSaveTargetPicker(GtkWindow* parent, std::function<void(std::function<void()>)> postIo);

}  // namespace velna::host
