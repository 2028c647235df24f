// The main window's geometry, kept across runs in ".window-state.json" in
// the application's configuration folder. Visibility is never kept, so that
// "--hidden" and closing to the tray are not undone at the next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace velna::host {

struct WindowGeometry {
  // Position and size of the window when neither maximised nor full screen,
  // so that leaving those states returns to it.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowGeometry&) const = default;
};

std::string serializeWindowState(const WindowGeometry& geometry);

// Empty for anything but a JSON object with every field of the right type
// and in range; fields it does not know are ignored. Never throws.
std::optional<WindowGeometry> parseWindowState(std::string_view json);

// Restores the saved geometry onto `window` (call before it is first shown)
// and from then on saves it shortly after the window stops changing. Saving
// creates missing folders; failures are ignored.
void trackWindowState(GtkWindow* window);

// Saves the geometry of a tracked window at once (on the way out).
void saveWindowStateNow(GtkWindow* window);

}  // namespace velna::host
