// Where the host keeps its per-user files, and how it reads and writes them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velna::host {

// The user's configuration and data homes: $XDG_CONFIG_HOME / $XDG_DATA_HOME
// when set to an absolute path, else $HOME/.config / $HOME/.local/share.
// Empty when neither the variable nor the home directory is known. The
// environment is read on every call, so later changes are seen.
std::optional<std::filesystem::path> userConfigHome();
std::optional<std::filesystem::path> userDataHome();

// The application's own folders inside those homes. Never created here:
// whoever writes a file there creates the missing folders.
std::optional<std::filesystem::path> configFolder();
std::optional<std::filesystem::path> dataFolder();

// The absolute path that starts this program again: the AppImage file when
// running from one, else the executable. Throws std::runtime_error.
std::filesystem::path programPath();

// The whole content of a file. Throws std::system_error carrying errno, so
// that a missing file can be told from an unreadable one.
std::string readFile(const std::filesystem::path& file);

// Replaces `file` by `contents` in one step (a temporary file in the same
// folder, flushed, then renamed), creating missing folders first. Throws
// std::system_error; on failure the old file is left as it was.
void writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// One argument of a desktop entry's Exec line, quoted and with '%' doubled
// so that the desktop passes it through unchanged.
std::string quoteExecArgument(std::string_view argument);

// The text of a desktop entry with the given keys in the "[Desktop Entry]"
// group, in order. Values are escaped as strings.
std::string desktopEntryText(const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace velna::host
