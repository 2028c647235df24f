// What the tray says and offers, free of GTK so it is tested without a
// display: the tooltip for an unread count, the menu's entries, and what
// choosing an entry does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velna::host {

// The host finds its tray icon again by this id.
inline constexpr std::string_view kTrayId = "velna-tray";

// "Velna", "Velna: 1 unread message", "Velna: 42 unread messages".
std::string trayTooltip(std::uint32_t unread);

enum class TrayEntryKind { Item, Separator, About };

struct TrayEntry {
  std::string_view id;    // empty for separators and the About item
  std::string_view text;  // empty for separators
  TrayEntryKind kind;
};

// The menu from top to bottom.
std::span<const TrayEntry> trayMenuEntries();

// Where the update checker puts "Restart to Update": right after "Check for
// Updates…", before the second separator.
inline constexpr int kRestartEntryPosition = 4;

enum class TrayAction { None, ShowWindow, CheckForUpdates, RestartToUpdate, Quit };

// What choosing the entry with this id does; unknown ids do nothing.
TrayAction trayActionFor(std::string_view id);

}  // namespace velna::host
