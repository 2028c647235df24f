/*
 * Manages launch at login through an XDG autostart desktop entry named after the host identifier
 * in the user's configuration home. A marker file in the program's configuration folder records
 * that the decision has been made. Enabling writes the entry atomically, disabling removes it, and
 * reading parses it with GKeyFile. File errors become runtime_errors whose message reads as a
 * sentence. applyAutostartDefault enables once per user and writes the marker only after the entry
 * was written.
 */
#include "host/app/autostart.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "host/app/host_context.h"
#include "host/app/paths.h"

namespace velna::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarkerName = "autostart-default-applied";

// For example, fail("write", "Not a directory") throws "Could not write the launch-at-login entry:
// Not a directory."
[[noreturn]] void fail(std::string_view action, std::string_view reason) {
  throw std::runtime_error("Could not " + std::string(action) + " the launch-at-login entry: " + std::string(reason) +
                           ".");
}

fs::path entryPath(std::string_view action) {
  const auto home = userConfigHome();
  if (!home) fail(action, "the user's configuration folder is unknown");
  // The entry lands at <config home>/autostart/<identifier>.desktop.
  return *home / "autostart" / (std::string(hostContext().identifier) + ".desktop");
}

// No entry, whether the file or a folder on its way is missing.
bool isAbsent(const std::error_code& error) {
  // not_a_directory covers a regular file standing where the autostart folder belongs.
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// A boolean key of the entry; `fallback` when it is missing or unreadable.
bool booleanKey(GKeyFile* entry, const char* key, bool fallback) {
  GError* error = nullptr;
  // A missing key, or a value that is not a boolean such as "maybe", sets the error, and the
  // fallback is used.
  const gboolean value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return fallback;
  }
  return value != FALSE;
}

}  // namespace

bool autostartIsEnabled() {
  const fs::path path = entryPath("read");
  std::string text;
  try {
    text = readFile(path);
  } catch (const std::system_error& error) {
    // A missing entry, or a missing folder on its path, reads as switched off rather than as an
    // error.
    if (isAbsent(error.code())) return false;
    fail("read", error.code().message());
  }
  GKeyFile* entry = g_key_file_new();
  // The load error itself is discarded. The key file is freed before the throw below, so a bad
  // entry does not leak it.
  const bool loaded = g_key_file_load_from_data(entry, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) != FALSE;
  // Hidden defaults to false and X-GNOME-Autostart-enabled to true, so an entry with neither key
  // counts as enabled.
  const bool enabled = loaded && !booleanKey(entry, G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) &&
                       booleanKey(entry, "X-GNOME-Autostart-enabled", true);
  g_key_file_free(entry);
  if (!loaded) fail("read", "it is not a valid desktop entry");
  return enabled;
}

void enableAutostart() {
  const fs::path path = entryPath("write");
  try {
    const auto& context = hostContext();
    writeFileAtomically(path, desktopEntryText({
                                  {G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION},
                                  {G_KEY_FILE_DESKTOP_KEY_NAME, std::string(context.productName)},
                                  {G_KEY_FILE_DESKTOP_KEY_COMMENT, std::string(context.description)},
                                  {G_KEY_FILE_DESKTOP_KEY_EXEC, quoteExecArgument(programPath().string()) + " --hidden"},
                                  {G_KEY_FILE_DESKTOP_KEY_TERMINAL, "false"},
                                  {"X-GNOME-Autostart-enabled", "true"},
                              }));
  } catch (const std::system_error& error) {
    // Only system_error is translated here. A missing config home has already thrown from
    // entryPath, before the try.
    fail("write", error.code().message());
  }
}

void disableAutostart() {
  const fs::path path = entryPath("remove");
  std::error_code error;
  // The error_code overload reports nothing for a file that is already gone. isAbsent also accepts
  // a missing or non-directory folder on the way.
  fs::remove(path, error);
  if (error && !isAbsent(error)) fail("remove", error.message());
}

void writeAutostartMarker() {
  const auto folder = configFolder();
  // Without a configuration folder no marker can be kept, and applyAutostartDefault then skips the
  // default entirely.
  if (!folder) return;
  try {
    writeFileAtomically(*folder / kMarkerName, "1");
  } catch (const std::exception&) {
    // Ignored: without the marker the start-up default is applied again.
  }
}

void applyAutostartDefault() {
  const auto folder = configFolder();
  if (!folder) return;
  struct stat metadata {};
  // Any successful stat counts as decided, whatever the marker contains.
  if (::stat((*folder / kMarkerName).c_str(), &metadata) == 0) return;
  try {
    enableAutostart();
  } catch (const std::runtime_error&) {
    return;  // no marker: the next start tries again
  }
  writeAutostartMarker();
}

}  // namespace velna::host
