/*
 * Carries out one update check and any restart it leads to, acting only through UpdatePlatform and
 * keeping shared facts in Updates under its mutex. check takes the package path, which only
 * reports and offers the download page, or the self-updating path, which fetches, compares
 * versions, downloads, verifies and installs, then notifies or asks to restart. restartNow and
 * setInCall share inCall and restartAfterCall, so a restart asked for during a call runs when the
 * call ends. wake turns lastWake, lastCheck and lastCheckFailed into the decision to check.
 */
#include "host/updates/update_checker.h"

#include <exception>
#include <mutex>

#include "host/updates/semantic_version.h"

namespace velna::host {

namespace update_text {
namespace {
constexpr const char* kPackageCannotUpdate =
    " This copy of Velna was installed from a Linux package, which cannot update itself.";
}  // namespace

std::string latest(const std::string& version) { return "Velna " + version + " is the latest version."; }

// Used only the first time a package copy finds nothing newer; packageNoticeShown tracks this.
std::string latestPackageFirst(const std::string& version) {
  return latest(version) + kPackageCannotUpdate + " When a new version comes out, download it from the Download page.";
}

std::string availableForPackage(const std::string& version) {
  return "Velna " + version + " is available." + kPackageCannotUpdate +
         " Download the new version from the Download page.";
}

std::string readyDialog(const std::string& version) {
  return "Velna " + version + " is ready. Restart Velna to start using it.";
}

std::string readyNotification(const std::string& version) {
  return "Velna " + version + " is ready. Restart Velna to use it.";
}
}  // namespace update_text

UpdateChecker::UpdateChecker(Updates& state, UpdatePlatform& platform, std::string runningVersion, bool packageCopy)
    : state_(state), platform_(platform), running_(std::move(runningVersion)), packageCopy_(packageCopy) {}

void UpdateChecker::check(bool manual) {
  if (packageCopy_) {
    checkPackage(manual);
  } else {
    checkSelfUpdating(manual);
  }
}

void UpdateChecker::tell(const std::string& text) { platform_.ask(update_text::kTitle, text, {update_text::kOk}); }

void UpdateChecker::checkPackage(bool manual) {
  // A package copy never asks the endpoint by itself.
  if (!manual) return;
  Release release;
  try {
    release = platform_.fetchRelease();
  } catch (const std::exception&) {
    tell(update_text::kFailed);
    return;
  }
  std::string text;
  if (isNewerVersion(release.version, running_)) {
    text = update_text::availableForPackage(release.version);
  } else {
    // Read and set in one locked step, so only the first such check gets the longer first-time
    // text; later ones get the plain OK dialog.
    bool shownBefore = false;
    {
      std::lock_guard lock(state_.mutex);
      shownBefore = state_.packageNoticeShown;
      state_.packageNoticeShown = true;
    }
    if (shownBefore) {
      tell(update_text::latest(running_));
      return;
    }
    text = update_text::latestPackageFirst(running_);
  }
  const std::string answer =
      platform_.ask(update_text::kTitle, text, {update_text::kOpenDownloadPage, update_text::kClose});
  // Close, or a closed dialog (which answers an empty string), opens nothing.
  if (answer == update_text::kOpenDownloadPage) platform_.openDownloadPage();
}

void UpdateChecker::checkSelfUpdating(bool manual) {
  // A manual check waits for a running one; an automatic one gives way.
  std::unique_lock checking(state_.checkLock, std::defer_lock);
  if (manual) {
    checking.lock();
  } else if (!checking.try_lock()) {
    return;
  }
  bool failed = false;
  try {
    const Release release = platform_.fetchRelease();
    if (!isNewerVersion(release.version, running_)) {
      if (manual) tell(update_text::latest(running_));
    } else {
      // Automatic checks act only on a release newer than the one downloaded; a manual check of
      // that same release asks to restart if it installed, else retries. Example: 0.2.0 downloaded
      // but not installed, 0.2.0 offered: automatic does nothing, manual installs.
      enum class Next { Install, AskToRestart, Nothing } next = Next::Nothing;
      {
        std::lock_guard lock(state_.mutex);
        if (!state_.downloadedVersion || isNewerVersion(release.version, *state_.downloadedVersion)) {
          next = Next::Install;
        } else if (manual) {
          next = state_.installed ? Next::AskToRestart : Next::Install;
        }
      }
      if (next == Next::Install) failed = downloadAndInstall(release, manual);
      if (next == Next::AskToRestart) askToRestart(release.version);
    }
  } catch (const std::exception&) {
    // A failed fetch ends here; download, verify and install failures come back as the returned
    // flag instead.
    failed = true;
  }
  {
    // Written for every check that held the lock, so wake can pick the next interval.
    std::lock_guard lock(state_.mutex);
    state_.lastCheck = Updates::Clock::now();
    state_.lastCheckFailed = failed;
  }
  if (failed && manual) tell(update_text::kFailed);
}

bool UpdateChecker::downloadAndInstall(const Release& release, bool manual) {
  try {
    const std::filesystem::path file = platform_.download(release);
    try {
      platform_.verify(file, release);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      throw;
    }
    {
      // Recorded before install, so a failed install still leaves this version as downloaded with
      // installed false, which stops automatic retries of it.
      std::lock_guard lock(state_.mutex);
      state_.downloadedVersion = release.version;
      state_.installed = false;
    }
    platform_.install(file);
    std::lock_guard lock(state_.mutex);
    state_.downloadedVersion = release.version;
    state_.installed = true;
  } catch (const std::exception&) {
    return true;
  }
  updateReady(release.version, !manual);
  if (manual) askToRestart(release.version);
  return false;
}

void UpdateChecker::updateReady(const std::string& version, bool notify) {
  bool notifyNow = false;
  {
    std::lock_guard lock(state_.mutex);
    // Entries are added once; an answer of zero menus leaves the count at 0, so the next ready
    // update tries again.
    if (state_.restartEntries == 0) state_.restartEntries = platform_.addRestartEntries();
    // Each version is announced at most once per process.
    if (notify && state_.lastNotifiedVersion != version) {
      state_.lastNotifiedVersion = version;
      notifyNow = true;
    }
  }
  if (notifyNow) platform_.notify(update_text::kReadyTitle, update_text::readyNotification(version));
}

void UpdateChecker::askToRestart(const std::string& version) {
  const std::string answer = platform_.ask(update_text::kReadyTitle, update_text::readyDialog(version),
                                           {update_text::kRestartNow, update_text::kLater});
  if (answer == update_text::kRestartNow) restartNow();
}

void UpdateChecker::restartNow() {
  std::lock_guard lock(state_.mutex);
  if (!state_.downloadedVersion || !state_.installed) return;
  // Decided under the lock so a call starting at the same moment is seen.
  state_.restartAfterCall = state_.inCall;
  if (state_.inCall) {
    // During a call the restart is only remembered; setInCall runs it when the call ends.
    platform_.showRestartAfterCall();
  } else {
    platform_.restart();
  }
}

void UpdateChecker::setInCall(bool inCall) {
  std::lock_guard lock(state_.mutex);
  state_.inCall = inCall;
  // Clearing restartAfterCall before restarting means a later call's end does not restart again; a
  // new call starting while one is pending keeps the flag.
  if (state_.downloadedVersion && state_.installed && state_.restartAfterCall && !inCall) {
    state_.restartAfterCall = false;
    platform_.restart();
  }
}

bool UpdateChecker::wake(Updates::Clock::time_point now) {
  std::lock_guard lock(state_.mutex);
  std::optional<Updates::Clock::duration> gap;
  // A clock set back since the last wake leaves gap empty, which counts as no sleep.
  if (state_.lastWake && now >= *state_.lastWake) gap = now - *state_.lastWake;
  state_.lastWake = now;
  // Never checked, or the clock was set back before the last check.
  if (!state_.lastCheck || now < *state_.lastCheck) return true;
  // A long gap between wakes means the machine slept.
  const bool shortInterval = (gap && *gap > kSleepGap) || state_.lastCheckFailed;
  // Example: checked 40 min ago after a 20 min gap between wakes: 1200 s exceeds kSleepGap, so the
  // 1800 s interval applies and 2400 s is due; after a 14 min gap the 14400 s interval applies and
  // it is not.
  return now - *state_.lastCheck >= (shortInterval ? kShortInterval : kLongInterval);
}

}  // namespace velna::host
