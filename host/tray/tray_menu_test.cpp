/*
 * Checks the tray's pure helpers: the tooltip text for an unread count, the fixed order of menu
 * entries with their separators, and the mapping from entry ids to actions, including that every
 * clickable entry maps to some action.
 */
#include "host/tray/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velna::host {
namespace {

// The largest case is the full uint32_t range, so the count must print in full with no overflow;
// zero drops the suffix and one takes the singular.
TEST(TrayMenu, TooltipFollowsTheCount) {
  const struct {
    std::uint32_t count;
    std::string text;
  } cases[] = {
      {0, "Velna"},
      {1, "Velna: 1 unread message"},
      {2, "Velna: 2 unread messages"},
      {42, "Velna: 42 unread messages"},
      {4294967295u, "Velna: 4294967295 unread messages"},
  };
  for (const auto& c : cases) EXPECT_EQ(trayTooltip(c.count), c.text) << c.count;
}

TEST(TrayMenu, EntriesInOrderWithTheRestartSlotAfterUpdates) {
  std::vector<std::string> shown;
  for (const auto& entry : trayMenuEntries()) {
    shown.emplace_back(entry.kind == TrayEntryKind::Separator ? "---" : std::string(entry.text));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Open Velna", "---", "About Velna", "Check for Updates\xE2\x80\xA6",
                                             "---", "Quit Velna"}));
  // kRestartEntryPosition is where a restart entry would be inserted: right after the updates
  // entry and before the separator that comes before quit.
  EXPECT_EQ(trayMenuEntries()[kRestartEntryPosition - 1].id, "updates");
  EXPECT_EQ(trayMenuEntries()[kRestartEntryPosition].kind, TrayEntryKind::Separator);
}

TEST(TrayMenu, EachIdHasItsAction) {
  const struct {
    std::string_view id;
    TrayAction action;
  } cases[] = {
      {"open", TrayAction::ShowWindow},
      {"updates", TrayAction::CheckForUpdates},
      {"restart-update", TrayAction::RestartToUpdate},
      {"quit", TrayAction::Quit},
      {"", TrayAction::None},
      {"Open", TrayAction::None},
      {"about", TrayAction::None},
  };
  // Ids match exactly, so a different case, an empty id or an unknown id all give None.
  for (const auto& c : cases) EXPECT_EQ(trayActionFor(c.id), c.action) << c.id;
  for (const auto& entry : trayMenuEntries()) {
    if (entry.kind == TrayEntryKind::Item) {
      EXPECT_NE(trayActionFor(entry.id), TrayAction::None) << entry.id;
    }
  }
}

}  // namespace
}  // namespace velna::host
