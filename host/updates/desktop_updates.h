// The update checker on the desktop: a worker thread that runs the automatic
// loop (self-updating copies only) and the checks the tray asks for; message
// dialogs, notifications and the tray's restart entry on the GTK thread; and
// the restart, which the program carries out once its main loop has ended.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/updates/minisign.h"
#include "host/updates/update_checker.h"
#include "host/updates/update_settings.h"

namespace velna::host {

class Tray;

struct DesktopUpdateLinks {
  UpdateSettings settings;
  std::filesystem::path program;  // the file an install replaces
  bool packageCopy = false;
  Tray* tray = nullptr;           // none: no restart entry
  GtkWindow* window = nullptr;    // dialogs stay above it while it is shown
  std::function<void(std::function<void()>)> postToGtk;
  std::function<void(const std::string&)> openExternal;
  // Ends the main loop so that the program starts again (GTK thread).
  std::function<void()> restart;
};

class DesktopUpdates final : public UpdatePlatform {
 public:
  DesktopUpdates(Updates& state, DesktopUpdateLinks links);
  ~DesktopUpdates() override;
  DesktopUpdates(const DesktopUpdates&) = delete;
  DesktopUpdates& operator=(const DesktopUpdates&) = delete;

  // From the GTK thread.
  void checkNow();
  void restartNow() { checker_.restartNow(); }
  void setInCall(bool inCall) { checker_.setInCall(inCall); }
  // Ends transfers and open dialogs, then the worker (GTK thread, after the
  // main loop).
  void stop();

  Release fetchRelease() override;
  std::filesystem::path download(const Release& release) override;
  void verify(const std::filesystem::path& file, const Release& release) override;
  void install(const std::filesystem::path& file) override;
  std::string ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) override;
  void notify(const std::string& title, const std::string& body) override;
  void openDownloadPage() override;
  std::size_t addRestartEntries() override;
  void showRestartAfterCall() override;
  void restart() override;

 private:
  void run();

  Updates& state_;
  DesktopUpdateLinks links_;
  UpdateChecker checker_;
  std::optional<MinisignPublicKey> key_;
  int trayPosition_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wakeUp_;
  bool checkWanted_ = false;
  std::set<GtkWidget*> dialogs_;  // GTK thread only
  std::thread worker_;
};

}  // namespace velna::host
