/*
 * Runs UpdateChecker against FakePlatform, which logs each platform call as a line in events and
 * answers dialogs from a queue, so each test checks the exact order of fetches, installs, dialogs,
 * notifications and restarts. Each Fixture starts from fresh Updates state with 0.1.0 running and
 * 0.2.0 offered, and take empties the log so every expectation covers only the calls since the
 * previous one.
 */
#include "host/updates/update_checker.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace velna::host {
namespace {

using namespace std::chrono_literals;
using Clock = Updates::Clock;

// Records what the checker asks of the desktop, in order.
class FakePlatform final : public UpdatePlatform {
 public:
  // fetchRelease throws when this is empty or offline is set; tests edit its version in place to
  // offer older, equal or newer releases.
  std::optional<Release> offered = Release{.version = "0.2.0", .notes = "", .url = "https://x/v", .signature = "s"};
  bool offline = false;
  const char* failAt = "";  // "download", "verify" or "install"
  // Queued answers; with none queued, ask answers its last button, which is Close, Later or OK in
  // the checker's dialogs.
  std::deque<std::string> answers;
  std::vector<std::string> events;
  // What addRestartEntries answers; the checker stores it in restartEntries, and a nonzero count
  // keeps later installs from adding entries again.
  std::size_t menus = 1;

  Release fetchRelease() override {
    events.push_back("fetch");
    if (offline || !offered) throw std::runtime_error("offline");
    return *offered;
  }
  std::filesystem::path download(const Release& release) override {
    events.push_back("download " + release.version);
    if (std::string_view(failAt) == "download") throw std::runtime_error("404");
    return "/tmp/update";
  }
  void verify(const std::filesystem::path&, const Release&) override {
    events.push_back("verify");
    if (std::string_view(failAt) == "verify") throw std::runtime_error("bad signature");
  }
  void install(const std::filesystem::path&) override {
    events.push_back("install");
    if (std::string_view(failAt) == "install") throw std::runtime_error("read-only");
  }
  std::string ask(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) override {
    std::string shown = "ask " + title + ": " + text + " [";
    for (const auto& button : buttons) shown += button + (&button == &buttons.back() ? "]" : "|");
    events.push_back(shown);
    if (answers.empty()) return buttons.back();
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void notify(const std::string& title, const std::string& body) override {
    events.push_back("notify " + title + ": " + body);
  }
  void openDownloadPage() override { events.push_back("open download page"); }
  std::size_t addRestartEntries() override {
    events.push_back("add restart entries");
    return menus;
  }
  void showRestartAfterCall() override { events.push_back("restart after call"); }
  void restart() override { events.push_back("restart"); }

  std::vector<std::string> take() { return std::exchange(events, {}); }
};

constexpr const char* kLatest = "ask Check for Updates: Velna 0.1.0 is the latest version. [OK]";
constexpr const char* kFailedOk =
    "ask Check for Updates: Velna could not check for updates. Check your connection and try again. [OK]";
constexpr const char* kReadyAsk =
    "ask Update ready: Velna 0.2.0 is ready. Restart Velna to start using it. [Restart now|Later]";
constexpr const char* kReadyNotice = "notify Update ready: Velna 0.2.0 is ready. Restart Velna to use it.";

struct Fixture {
  // state and platform are declared before checker, so both exist when the checker takes
  // references to them.
  explicit Fixture(bool package) : checker(state, platform, "0.1.0", package) {}
  Updates state;
  FakePlatform platform;
  UpdateChecker checker;
};

TEST(UpdateChecker, APackageCopyOnlyReportsAndOnlyWhenAsked) {
  Fixture f(true);
  // An automatic check on a package copy does nothing at all, not even a fetch.
  f.checker.check(false);
  EXPECT_TRUE(f.platform.take().empty()) << "a package copy asked the endpoint by itself";

  // The offer equals the running version, so the first-time text appears and the queued answer
  // opens the page.
  f.platform.offered->version = "0.1.0";
  f.platform.answers = {"Open Download Page"};
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(),
            (std::vector<std::string>{
                "fetch",
                "ask Check for Updates: Velna 0.1.0 is the latest version. This copy of Velna was installed from a "
                "Linux package, which cannot update itself. When a new version comes out, download it from the "
                "Download page. [Open Download Page|Close]",
                "open download page"}));
  // packageNoticeShown is now set, so the same result gives the plain OK dialog without the
  // download page.
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", kLatest}));

  f.platform.offered->version = "0.3.0";
  f.checker.check(true);  // closed: nothing opens
  EXPECT_EQ(f.platform.take(),
            (std::vector<std::string>{"fetch",
                                      "ask Check for Updates: Velna 0.3.0 is available. This copy of Velna was "
                                      "installed from a Linux package, which cannot update itself. Download the new "
                                      "version from the Download page. [Open Download Page|Close]"}));
  // A fetch failure gives the failure dialog and nothing else.
  f.platform.offline = true;
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", kFailedOk}));
}

TEST(UpdateChecker, AnAutomaticFindInstallsQuietlyAndAnnouncesEachVersionOnce) {
  Fixture f(false);
  // An automatic find installs without a dialog, adds the restart entries once and notifies.
  f.checker.check(false);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", "download 0.2.0", "verify", "install",
                                                         "add restart entries", kReadyNotice}));
  EXPECT_EQ(f.state.downloadedVersion, "0.2.0");
  EXPECT_TRUE(f.state.installed);
  EXPECT_FALSE(f.state.lastCheckFailed);

  // 0.2.0 is now downloadedVersion, so an automatic check of the same release stops after the
  // fetch.
  f.checker.check(false);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch"})) << "the same version was announced again";

  // A manual check of the installed version asks again; "Later" changes nothing.
  f.platform.answers = {"Later"};
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", kReadyAsk}));
  f.platform.answers = {"Restart now"};
  // The answer reaches restartNow, which restarts at once since the test never started a call.
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", kReadyAsk, "restart"}));

  // A newer release replaces the installed one; the entry is not added twice.
  f.platform.offered->version = "0.3.0";
  f.checker.check(false);
  EXPECT_EQ(f.platform.take(),
            (std::vector<std::string>{"fetch", "download 0.3.0", "verify", "install",
                                      "notify Update ready: Velna 0.3.0 is ready. Restart Velna to use it."}));
}

TEST(UpdateChecker, AManualCheckSpeaksInDialogsAndNeverNotifies) {
  Fixture f(false);
  f.platform.offered->version = "0.1.0";
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", kLatest}));

  f.platform.offered->version = "0.2.0";
  f.checker.check(true);
  // A manual find adds the entries and asks in a dialog instead of notifying.
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", "download 0.2.0", "verify", "install",
                                                         "add restart entries", kReadyAsk}));
}

TEST(UpdateChecker, FailuresLeaveWhatWasThereAndAreShownOnlyWhenAsked) {
  // Download and verify failures leave no downloadedVersion; an install failure leaves 0.2.0
  // recorded as not installed. No case adds restart entries, and every case records lastCheck and
  // the failure.
  struct Case {
    const char* failAt;
    bool manual;
    std::optional<std::string> downloaded;
    bool installed;
  } cases[] = {
      {"download", false, std::nullopt, false},
      {"verify", true, std::nullopt, false},
      {"install", false, "0.2.0", false},
  };
  for (const Case& c : cases) {
    Fixture f(false);
    f.platform.failAt = c.failAt;
    f.checker.check(c.manual);
    const auto events = f.platform.take();
    // The failure dialog is the last event exactly when the check was manual.
    EXPECT_EQ(events.back() == kFailedOk, c.manual) << c.failAt;
    EXPECT_EQ(f.state.downloadedVersion, c.downloaded) << c.failAt;
    EXPECT_EQ(f.state.installed, c.installed) << c.failAt;
    EXPECT_TRUE(f.state.lastCheckFailed) << c.failAt;
    EXPECT_EQ(f.state.restartEntries, 0u) << c.failAt;
    EXPECT_TRUE(f.state.lastCheck) << c.failAt;
  }

  // After a failed install the same version is tried again only when asked.
  Fixture f(false);
  f.platform.failAt = "install";
  f.checker.check(false);
  f.platform.take();
  f.platform.failAt = "";
  // 0.2.0 is already recorded as downloaded, so the automatic check stops after the fetch and
  // counts as a success.
  f.checker.check(false);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch"}));
  EXPECT_FALSE(f.state.lastCheckFailed);
  // A manual check finds installed false and retries the whole install.
  f.checker.check(true);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"fetch", "download 0.2.0", "verify", "install",
                                                         "add restart entries", kReadyAsk}));

  Fixture offline(false);
  offline.platform.offline = true;
  // An automatic fetch failure shows nothing but is recorded for wake.
  offline.checker.check(false);
  EXPECT_EQ(offline.platform.take(), (std::vector<std::string>{"fetch"}));
  EXPECT_TRUE(offline.state.lastCheckFailed);
}

TEST(UpdateChecker, TheRestartWaitsForTheCallToEnd) {
  Fixture f(false);
  f.checker.restartNow();  // nothing installed yet
  f.checker.setInCall(false);
  // Neither call reaches the platform before an install has finished.
  EXPECT_TRUE(f.platform.take().empty());

  // An automatic check installs 0.2.0 so a restart becomes possible; take clears its events.
  f.checker.check(false);
  f.platform.take();
  f.checker.setInCall(true);
  f.checker.restartNow();
  // In a call the restart is only shown as pending.
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"restart after call"}));
  f.checker.setInCall(true);  // another call before this one ended
  EXPECT_TRUE(f.platform.take().empty());
  f.checker.setInCall(false);
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"restart"}));
  f.checker.setInCall(true);
  f.checker.setInCall(false);
  EXPECT_TRUE(f.platform.take().empty()) << "a second call's end restarted again";

  f.checker.restartNow();
  EXPECT_EQ(f.platform.take(), (std::vector<std::string>{"restart"}));
}

TEST(UpdateChecker, AnAutomaticCheckGivesWayToARunningOne) {
  Fixture f(false);
  // With checkLock held by the test, the automatic check cannot take it and returns before
  // fetching, leaving lastCheck empty.
  std::lock_guard held(f.state.checkLock);
  f.checker.check(false);
  EXPECT_TRUE(f.platform.take().empty());
  EXPECT_FALSE(f.state.lastCheck);
}

TEST(UpdateChecker, WakesCheckEveryFourHoursOrHalfAnHourAfterAFailureOrASleep) {
  const Clock::time_point t0 = Clock::now();
  // Durations are subtracted from t0; a negative one puts the stored time after now, as when the
  // clock was set back.
  struct Case {
    const char* what;
    std::optional<Clock::duration> lastCheck;  // before now
    std::optional<Clock::duration> lastWake;   // before now
    bool failed;
    bool due;
  } cases[] = {
      {"never checked", std::nullopt, std::nullopt, false, true},
      {"checked 3 h ago", 3h, 5min, false, false},
      {"checked 4 h ago", 4h, 5min, false, true},
      {"failed 25 min ago", 25min, 5min, true, false},
      {"failed 30 min ago", 30min, 5min, true, true},
      {"woke from a 20 min sleep, checked 40 min ago", 40min, 20min, false, true},
      {"woke after 14 min, checked 40 min ago", 40min, 14min, false, false},
      {"clock set back before the last check", -10min, 5min, false, true},
      {"clock set back before the last wake", 40min, -1min, false, false},
  };
  for (const Case& c : cases) {
    Fixture f(false);
    if (c.lastCheck) f.state.lastCheck = t0 - *c.lastCheck;
    if (c.lastWake) f.state.lastWake = t0 - *c.lastWake;
    f.state.lastCheckFailed = c.failed;
    // Example: failed 30 min ago picks the 1800 s interval, which 30 min reaches, so it is due; 25
    // min is not. With lastWake after t0 the gap is empty, so 40 min is measured against 4 h and
    // is not due.
    EXPECT_EQ(f.checker.wake(t0), c.due) << c.what;
    // wake stores now as lastWake whatever it answers.
    EXPECT_EQ(f.state.lastWake, t0) << c.what;
  }
}

}  // namespace
}  // namespace velna::host
