// The update checker's state: one per process, registered at start, guarded
// by `mutex` (held only for short updates, never across a download or a
// dialog). `checkLock` is held for the whole of a check on a self-updating
// copy. Nothing of it outlives the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace velna::host {

struct Updates {
  using Clock = std::chrono::system_clock;

  std::mutex checkLock;
  std::mutex mutex;
  int trayInsertPosition = -1;  // -1 until the tray menu is registered
  std::size_t restartEntries = 0;  // "Restart to Update" entries made so far
  std::optional<std::string> downloadedVersion;
  bool installed = false;
  std::optional<std::string> lastNotifiedVersion;
  std::optional<Clock::time_point> lastWake;
  std::optional<Clock::time_point> lastCheck;
  bool lastCheckFailed = false;
  bool inCall = false;
  bool restartAfterCall = false;
  bool packageNoticeShown = false;
};

}  // namespace velna::host
