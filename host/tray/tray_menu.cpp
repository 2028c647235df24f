#include "host/tray/tray_menu.h"

#include <array>

namespace velna::host {

namespace {

constexpr std::array kEntries{
    TrayEntry{"open", "Open Velna", TrayEntryKind::Item},
    TrayEntry{"", "", TrayEntryKind::Separator},
    TrayEntry{"", "About Velna", TrayEntryKind::About},
    TrayEntry{"updates", "Check for Updates\u2026", TrayEntryKind::Item},
    TrayEntry{"", "", TrayEntryKind::Separator},
    TrayEntry{"quit", "Quit Velna", TrayEntryKind::Item},
};

}  // namespace

std::string trayTooltip(std::uint32_t unread) {
  if (unread == 0) return "Velna";
  if (unread == 1) return "Velna: 1 unread message";
  return "Velna: " + std::to_string(unread) + " unread messages";
}

std::span<const TrayEntry> trayMenuEntries() { return kEntries; }

TrayAction trayActionFor(std::string_view id) {
  if (id == "open") return TrayAction::ShowWindow;
  if (id == "updates") return TrayAction::CheckForUpdates;
  if (id == "restart-update") return TrayAction::RestartToUpdate;
  if (id == "quit") return TrayAction::Quit;
  return TrayAction::None;
}

}  // namespace velna::host
