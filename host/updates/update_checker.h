// Drives updates: when to check, what to tell the user, when to download
// and install, and when to restart (never during a call). Package copies
// only check when asked and point to the download page; every other copy
// checks by itself and installs verified updates for the next start.
// Runs on the update worker's thread; `restartNow` and `setInCall` come from
// the GTK thread. The world it acts on is an UpdatePlatform.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/updates/release_manifest.h"
#include "host/updates/update_state.h"

namespace velna::host {

namespace update_text {
inline constexpr const char* kTitle = "Check for Updates";
inline constexpr const char* kReadyTitle = "Update ready";
inline constexpr const char* kFailed = "Velna could not check for updates. Check your connection and try again.";
inline constexpr const char* kRestartNow = "Restart now";
inline constexpr const char* kLater = "Later";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kOpenDownloadPage = "Open Download Page";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kRestartEntry = "Restart to Update";
inline constexpr const char* kRestartEntryId = "restart-update";
inline constexpr const char* kRestartAfterCall = "Restart When the Call Ends";

std::string latest(const std::string& version);
std::string latestPackageFirst(const std::string& version);
std::string availableForPackage(const std::string& version);
std::string readyDialog(const std::string& version);
std::string readyNotification(const std::string& version);
}  // namespace update_text

inline constexpr std::chrono::seconds kFirstWait{20};
inline constexpr std::chrono::seconds kWakeInterval{300};
inline constexpr std::chrono::seconds kSleepGap{900};
inline constexpr std::chrono::seconds kShortInterval{1800};
inline constexpr std::chrono::seconds kLongInterval{14400};

class UpdatePlatform {
 public:
  virtual ~UpdatePlatform() = default;
  // The manifest's release for this platform; raises on any failure.
  virtual Release fetchRelease() = 0;
  // The update file, downloaded beside the program; raises on any failure.
  virtual std::filesystem::path download(const Release& release) = 0;
  // Raises when the file does not carry the program's signature.
  virtual void verify(const std::filesystem::path& file, const Release& release) = 0;
  // Puts the file in the program's place; the running process goes on.
  virtual void install(const std::filesystem::path& file) = 0;
  // A modal message dialog; answers the chosen button, or "" when closed.
  virtual std::string ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  virtual void openDownloadPage() = 0;
  // Adds "Restart to Update" to every registered menu; answers how many.
  virtual std::size_t addRestartEntries() = 0;
  // Shows the entries as "Restart When the Call Ends", disabled.
  virtual void showRestartAfterCall() = 0;
  // Ends the process and starts the program again with the same arguments.
  virtual void restart() = 0;
};

class UpdateChecker {
 public:
  UpdateChecker(Updates& state, UpdatePlatform& platform, std::string runningVersion, bool packageCopy);

  void check(bool manual);
  void restartNow();
  void setInCall(bool inCall);
  // One wake of the automatic loop at `now`: true when it should check.
  bool wake(Updates::Clock::time_point now);

 private:
  void checkPackage(bool manual);
  void checkSelfUpdating(bool manual);
  // Answers whether the check failed.
  bool downloadAndInstall(const Release& release, bool manual);
  void updateReady(const std::string& version, bool notify);
  void askToRestart(const std::string& version);
  void tell(const std::string& text);

  Updates& state_;
  UpdatePlatform& platform_;
  const std::string running_;
  const bool packageCopy_;
};

}  // namespace velna::host
