// The tray icon with its menu, shown through libayatana-appindicator3, which
// is loaded at run time: a desktop without it runs the program with no tray.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

// What the tray's entries and clicks do. An unset handler does nothing.
struct TrayHandlers {
  std::function<void()> showWindow;
  std::function<void()> checkForUpdates;
  std::function<void()> restartToUpdate;
  std::function<void()> quit;
};

class Tray {
 public:
  // Null when no indicator library can be loaded. `iconFile` is the
  // program's icon as a file (see app_icon.h).
  static std::unique_ptr<Tray> create(TrayHandlers handlers, const std::optional<std::filesystem::path>& iconFile);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Status-notifier hosts read it as the item's title; the legacy tray shows
  // it on hover.
  void setTooltip(const std::string& text);

  // Whether the desktop shows the icon: a status-notifier watcher took it,
  // or a legacy tray embedded it. Without either, nothing can bring a
  // hidden window back.
  bool shown() const;

  // The menu handler: acts on the chosen entry's id.
  void choose(std::string_view id) const;

  // Puts an entry at `position` of the menu. `id` must live as long as the
  // process (a string literal).
  void insertEntry(const char* id, const std::string& text, int position);
  // Changes the text of every entry with `id`, and whether it can be chosen.
  void updateEntry(std::string_view id, const std::string& text, bool enabled);

 private:
  explicit Tray(TrayHandlers handlers);
  struct Indicator;
  GtkWidget* makeItem(const char* id, const std::string& text);

  TrayHandlers handlers_;
  std::string tooltip_;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* about_ = nullptr;
  GObject* legacyIcon_ = nullptr;  // the legacy tray's icon while it is in use
};

}  // namespace velna::host
