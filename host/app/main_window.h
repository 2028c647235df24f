// The one window, labelled "main", with the web view that runs the interface.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace velna::host {

struct MainWindowOptions {
  bool visible = true;
  bool automation = false;  // the view is driven by WebKitWebDriver
  // Called with every address refused by the navigation or new-window policy
  // that the external-open rule lets through.
  std::function<void(const std::string&)> openExternally;
  // Asked at each close: true when something (the tray) can show a hidden
  // window again, so closing only hides it. Otherwise closing ends the event
  // loop: a hidden window nobody can reach is a program the user cannot quit.
  std::function<bool()> closeHides;
};

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Creates the window and its web view and starts loading the interface.
MainWindow createMainWindow(WebKitWebContext* context, const MainWindowOptions& options);

// Restores, shows and focuses the window; each step is independent.
void showMainWindow(const MainWindow& window);

// Paints window and web view in the theme's colour before the interface draws.
void applyThemeColour(const MainWindow& window);

// The page's own theme ("light", "dark", or empty for the desktop's) and
// background colour (a CSS colour; false when it does not parse).
void setWindowTheme(const MainWindow& window, const std::string& theme);
bool setWindowBackground(const MainWindow& window, const std::string& colour);

}  // namespace velna::host
