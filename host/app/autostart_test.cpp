/*
 * Runs the autostart functions against a temporary home whose config folder holds both the
 * autostart entry and the program's folder with the marker. It covers the first start, a user's
 * choice to switch off surviving later starts, a retry after a failed write, how Hidden and
 * X-GNOME-Autostart-enabled are read, quoting of Exec, and running with no config home.
 */
#include "host/app/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/app/paths.h"
#include "host/app/testing/temp_home.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

class Autostart : public ::testing::Test {
 protected:
  // These are the paths the code under test is expected to use: the entry named after the
  // identifier, and the marker inside the program's own config folder.
  fs::path entry() const { return home.config() / "autostart" / "com.dunmarrow.velna.desktop"; }
  fs::path marker() const { return home.config() / "com.dunmarrow.velna" / "autostart-default-applied"; }

  // A value of the entry as the desktop reads it (string escapes undone).
  std::string entryValue(const char* key) const {
    // Returns an empty string when the entry does not load or lacks the key.
    GKeyFile* file = g_key_file_new();
    std::string result;
    if (g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr)) {
      gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
      if (value != nullptr) result = value;
      g_free(value);
    }
    g_key_file_free(file);
    return result;
  }

  TempHome home;
};

TEST_F(Autostart, FirstStartSwitchesOnAndRecordsIt) {
  applyAutostartDefault();
  EXPECT_TRUE(autostartIsEnabled());
  EXPECT_EQ(readFile(marker()), "1");
  EXPECT_EQ(entryValue("Type"), "Application");
  EXPECT_EQ(entryValue("Name"), "Velna");
  EXPECT_EQ(entryValue("X-GNOME-Autostart-enabled"), "true");
  // The expected value uses the same quoting helper, so this checks the quoting is applied and the
  // suffix, not the quoting itself.
  EXPECT_EQ(entryValue("Exec"), quoteExecArgument(programPath().string()) + " --hidden");
}

TEST_F(Autostart, UserChoiceOffSurvivesLaterStarts) {
  applyAutostartDefault();
  disableAutostart();
  EXPECT_FALSE(fs::exists(entry()));
  // The marker written by the first call makes this call a no-op, so the entry stays removed.
  applyAutostartDefault();
  EXPECT_FALSE(autostartIsEnabled());
}

TEST_F(Autostart, FailedSwitchOnIsRetriedAtTheNextStart) {
  // A regular file where the autostart folder belongs makes writing fail.
  writeFileAtomically(home.config() / "autostart", "");
  // applyAutostartDefault swallows the failure, so only the missing marker shows it.
  applyAutostartDefault();
  EXPECT_FALSE(fs::exists(marker()));
  try {
    enableAutostart();
    ADD_FAILURE() << "enabling succeeded";
  } catch (const std::runtime_error& error) {
    // The system error's own text, "Not a directory", is passed through fail.
    EXPECT_STREQ(error.what(), "Could not write the launch-at-login entry: Not a directory.");
  }

  // Removing the blocking file lets the next start write the entry and then the marker.
  fs::remove(home.config() / "autostart");
  applyAutostartDefault();
  EXPECT_TRUE(autostartIsEnabled());
  EXPECT_EQ(readFile(marker()), "1");
}

TEST_F(Autostart, EnabledUnlessTheDesktopIsToldToSkipIt) {
  // With an empty extra both defaults apply. "maybe" is not a boolean, so the fallback true is
  // used.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"Hidden=false\n", true},
      {"Hidden=true\n", false},
      {"X-GNOME-Autostart-enabled=false\n", false},
      {"X-GNOME-Autostart-enabled=true\n", true},
      {"X-GNOME-Autostart-enabled=maybe\n", true},
  };
  for (const auto& [extra, enabled] : cases) {
    writeFileAtomically(entry(), std::string("[Desktop Entry]\nType=Application\nExec=velna --hidden\n") + extra);
    EXPECT_EQ(autostartIsEnabled(), enabled) << extra;
  }
  // Text with no group header fails to load and throws, unlike a missing file, which reads as
  // switched off.
  writeFileAtomically(entry(), "not a desktop entry");
  EXPECT_THROW(autostartIsEnabled(), std::runtime_error);
  fs::remove(entry());
  EXPECT_FALSE(autostartIsEnabled());
  EXPECT_NO_THROW(disableAutostart());
}

TEST_F(Autostart, QuotesAProgramPathWithASpace) {
  // The expected Exec line relies on programPath returning the APPIMAGE value when it is set.
  ScopedEnv appImage("APPIMAGE", "/home/u/My Apps/Velna.AppImage");
  enableAutostart();
  EXPECT_EQ(entryValue("Exec"), "\"/home/u/My Apps/Velna.AppImage\" --hidden");
}

TEST(AutostartWithoutHome, SkipsTheDefaultAndReportsErrors) {
  // With neither XDG_CONFIG_HOME nor HOME both config lookups fail. The default and the marker
  // then do nothing quietly, while enabling throws.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_NO_THROW(applyAutostartDefault());
  EXPECT_NO_THROW(writeAutostartMarker());
  try {
    enableAutostart();
    ADD_FAILURE() << "enabling succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not write the launch-at-login entry: the user's configuration folder is unknown.");
  }
}

}  // namespace
}  // namespace velna::host
