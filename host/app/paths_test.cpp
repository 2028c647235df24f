/*
 * Tests the path helpers. These are the XDG lookups, with and without a usable variable or HOME,
 * and the program path with and without an AppImage. It also covers atomic writes into missing
 * folders and the error codes of failed reads and writes. Last, it checks that a quoted Exec
 * argument reads back unchanged after the desktop's own parsing.
 */
#include "host/app/paths.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host/app/testing/temp_home.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;

TEST(Paths, FollowTheXdgRules) {
  enum class Expect { Variable, UnderHome, Unknown };
  struct Case {
    std::optional<std::string> variable;
    std::optional<std::string> home;
    Expect expect;
  };
  // An empty or relative variable is not absolute, so it falls back to HOME. A relative HOME
  // counts as no home, so the result is unknown. A nullopt value is shown as "(unset)" in the
  // label.
  const Case cases[] = {
      {"/x/base", "/h", Expect::Variable},
      {std::nullopt, "/h", Expect::UnderHome},
      {"", "/h", Expect::UnderHome},
      {"relative/base", "/h", Expect::UnderHome},
      {"/x/base", std::nullopt, Expect::Variable},
      {std::nullopt, std::nullopt, Expect::Unknown},
      {std::nullopt, "relative-home", Expect::Unknown},
  };
  struct Kind {
    const char* variable;
    const char* underHome;
    std::optional<fs::path> (*userHome)();
    std::optional<fs::path> (*folder)();
  };
  // The same cases run for the configuration pair and for the data pair of lookups.
  const Kind kinds[] = {{"XDG_CONFIG_HOME", ".config", userConfigHome, configFolder},
                        {"XDG_DATA_HOME", ".local/share", userDataHome, dataFolder}};
  for (const auto& kind : kinds) {
    for (const auto& [variable, home, expect] : cases) {
      ScopedEnv setVariable(kind.variable, variable);
      ScopedEnv setHome("HOME", home);
      const std::string label = std::string(kind.variable) + "=" + variable.value_or("(unset)") +
                                " HOME=" + home.value_or("(unset)");
      if (expect == Expect::Unknown) {
        EXPECT_EQ(kind.userHome(), std::nullopt) << label;
        EXPECT_EQ(kind.folder(), std::nullopt) << label;
        continue;
      }
      const fs::path base = expect == Expect::Variable ? fs::path(*variable) : fs::path(*home) / kind.underHome;
      EXPECT_EQ(kind.userHome(), base) << label;
      // The application folder is the identifier joined onto whichever base was chosen.
      EXPECT_EQ(kind.folder(), base / "com.dunmarrow.velna") << label;
    }
  }
}

TEST(Paths, FoldersAreNotCreated) {
  TempHome home;
  // Only looking the folders up must leave nothing on disk.
  EXPECT_FALSE(fs::exists(*configFolder()));
  EXPECT_FALSE(fs::exists(*dataFolder()));
}

TEST(Paths, ProgramPathPrefersAnAbsoluteAppImage) {
  {
    ScopedEnv appImage("APPIMAGE", "/opt/Velna.AppImage");
    // An absolute APPIMAGE is returned as given, without checking that the file exists.
    EXPECT_EQ(programPath(), fs::path("/opt/Velna.AppImage"));
  }
  // An unset APPIMAGE and a relative "rel" both fall back to the executable.
  for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{"rel"}}) {
    ScopedEnv appImage("APPIMAGE", value);
    // The path is compared by file identity, since the symlink's target and /proc/self/exe name
    // the same file.
    EXPECT_TRUE(fs::equivalent(programPath(), "/proc/self/exe"));
  }
}

TEST(Paths, WritesAtomicallyIntoNewFolders) {
  TempHome home;
  // Neither "a" nor "b" exists yet, so the first write must create both folders.
  const fs::path file = home.root() / "a" / "b" / "state.json";
  writeFileAtomically(file, "first");
  writeFileAtomically(file, "second");
  EXPECT_EQ(readFile(file), "second");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(Paths, ReportsWhyAFileCannotBeReadOrWritten) {
  TempHome home;
  writeFileAtomically(home.root() / "plain", "x");
  try {
    // Creating folders below a regular file fails with ENOTDIR, and that error comes through
    // unchanged.
    writeFileAtomically(home.root() / "plain" / "inside", "y");
    ADD_FAILURE() << "wrote below a regular file";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::not_a_directory);
  }
  try {
    // Opening a missing file gives ENOENT, which tells it apart from a file that cannot be read.
    readFile(home.root() / "missing");
    ADD_FAILURE() << "read a missing file";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
}

// Reads an Exec value back the way the desktop does: string escapes, then
// "%%" to "%", then shell-style word splitting.
std::vector<std::string> execArguments(const std::string& entryText) {
  GKeyFile* entry = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(entry, entryText.data(), entryText.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  g_key_file_free(entry);
  std::string line = exec != nullptr ? exec : "";
  g_free(exec);
  // After an erase the search restarts past the surviving '%', so "%%%%" becomes "%%" and "100%%"
  // becomes "100%".
  for (auto at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) line.erase(at, 1);
  gchar** argv = nullptr;
  std::vector<std::string> arguments;
  // A line the shell parser rejects gives an empty list, which then fails the comparison.
  if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** argument = argv; *argument != nullptr; ++argument) arguments.emplace_back(*argument);
    g_strfreev(argv);
  }
  return arguments;
}

TEST(Paths, ExecArgumentsSurviveTheDesktopsParsing) {
  // Each path holds characters that the key file, the '%' codes or word splitting would otherwise
  // change. The empty path must come back as one empty argument.
  const std::string programs[] = {
      "/usr/bin/velna",       "/opt/Velna App/velna",   "/opt/it's/velna",   "/opt/a\"b/velna",
      "/opt/$HOME/`x`/velna", "/opt/back\\slash/velna", "/opt/100%/velna",   "/opt/tab\there/velna",
      "/opt/new\nline/velna", "/opt/#1 (x)/velna",      "/opt/a;b|c&d/velna", "",
  };
  for (const auto& program : programs) {
    const std::string text = desktopEntryText({{"Exec", quoteExecArgument(program) + " --hidden"}});
    EXPECT_EQ(execArguments(text), (std::vector<std::string>{program, "--hidden"})) << program;
  }
  // A path with no reserved character stays bare, and a single space is enough to force the
  // quotes.
  EXPECT_EQ(quoteExecArgument("/usr/bin/velna"), "/usr/bin/velna");
  EXPECT_EQ(quoteExecArgument("/opt/Velna App/velna"), "\"/opt/Velna App/velna\"");
}

}  // namespace
}  // namespace velna::host
