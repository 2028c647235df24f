#include "host/app/link_handler.h"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/app/host_context.h"
#include "host/app/paths.h"

namespace velna::host {

namespace {

// RFC 3986: a letter, then letters, digits, '+', '-' or '.'. Checked because
// the scheme becomes part of a file name.
bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !g_ascii_isalpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

using EntryKeys = std::vector<std::pair<std::string, std::string>>;

// Writes `fileName` in the user's applications folder; `what` names the
// entry in the errors.
std::filesystem::path writeApplicationEntry(const std::string& fileName, const EntryKeys& keys,
                                            const std::string& what) {
  const auto dataHome = userDataHome();
  if (!dataHome) throw std::runtime_error("Could not write " + what + ": the user's data folder is unknown.");
  const std::filesystem::path entry = *dataHome / "applications" / fileName;
  try {
    writeFileAtomically(entry, desktopEntryText(keys));
  } catch (const std::system_error& error) {
    throw std::runtime_error("Could not write " + what + ": " + error.code().message() + ".");
  }
  return entry;
}

std::string programCommand() { return quoteExecArgument(programPath().string()); }

}  // namespace

void installAppEntry() {
  const auto& context = hostContext();
  EntryKeys keys{
      {G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION},
      {G_KEY_FILE_DESKTOP_KEY_NAME, std::string(context.productName)},
      {G_KEY_FILE_DESKTOP_KEY_COMMENT, std::string(context.description)},
      {G_KEY_FILE_DESKTOP_KEY_EXEC, programCommand()},
      // The drawn icon's file lives only as long as the session (app_icon.h):
      // the entry names the icon for the theme instead.
      {G_KEY_FILE_DESKTOP_KEY_ICON, std::string(context.identifier)},
      {G_KEY_FILE_DESKTOP_KEY_TERMINAL, "false"},
      {G_KEY_FILE_DESKTOP_KEY_CATEGORIES, "Network;InstantMessaging;"},
  };
  // Docks match the program's windows to the entry by their class.
  if (const char* windowClass = gdk_get_program_class()) {
    keys.emplace_back(G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS, windowClass);
  }
  writeApplicationEntry(std::string(context.identifier) + ".desktop", keys, "the program's desktop entry");
}

void registerLinkScheme(std::string_view scheme) {
  if (!isValidScheme(scheme)) {
    throw std::runtime_error("Could not register links: \"" + std::string(scheme) + "\" is not a scheme.");
  }
  // Schemes compare without regard to case; one spelling names the files.
  std::string name(scheme);
  std::transform(name.begin(), name.end(), name.begin(), g_ascii_tolower);
  const std::string mimeType = "x-scheme-handler/" + name;
  const std::filesystem::path entry = writeApplicationEntry(
      std::string(hostContext().identifier) + "-handler-" + name + ".desktop",
      {
          {G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION},
          {G_KEY_FILE_DESKTOP_KEY_NAME, std::string(hostContext().productName)},
          {G_KEY_FILE_DESKTOP_KEY_EXEC, programCommand() + " %u"},
          {G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mimeType + ";"},
          {G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, "true"},
          {G_KEY_FILE_DESKTOP_KEY_TERMINAL, "false"},
      },
      "the handler entry of " + name + " links");

  GDesktopAppInfo* handler = g_desktop_app_info_new_from_filename(entry.c_str());
  if (handler == nullptr) throw std::runtime_error("Could not load the handler entry of " + name + " links.");
  // GIO's message names the user's files, so only the fact is reported.
  const bool madeDefault = g_app_info_set_as_default_for_type(G_APP_INFO(handler), mimeType.c_str(), nullptr) != FALSE;
  g_object_unref(handler);
  if (!madeDefault) throw std::runtime_error("Could not make this program the handler of " + name + " links.");
}

}  // namespace velna::host
