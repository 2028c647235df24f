#include "host/app/paths.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/app/host_context.h"
#include "host/io/file_descriptor.h"
#include "host/io/upload_spool.h"

namespace velna::host {

namespace fs = std::filesystem;

namespace {

// An environment variable holding an absolute path; relative values are
// ignored as the XDG Base Directory rules ask.
std::optional<fs::path> absolutePathFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> userHome(const char* variable, const char* underHome) {
  if (auto path = absolutePathFromEnv(variable)) return path;
  if (auto home = absolutePathFromEnv("HOME")) return *home / underHome;
  return std::nullopt;
}

std::optional<fs::path> appFolder(std::optional<fs::path> home) {
  if (!home) return std::nullopt;
  return *home / hostContext().identifier;
}

}  // namespace

std::optional<fs::path> userConfigHome() { return userHome("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> userDataHome() { return userHome("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> configFolder() { return appFolder(userConfigHome()); }

std::optional<fs::path> dataFolder() { return appFolder(userDataHome()); }

fs::path programPath() {
  // An AppImage runs from a temporary mount that is gone after exit; the
  // image file itself is what starts the program again.
  if (auto appImage = absolutePathFromEnv("APPIMAGE")) return *appImage;
  std::error_code error;
  fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error);
  return executable;
}

std::string readFile(const fs::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throwErrno();
  std::string contents;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    if (got == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

void writeFileAtomically(const fs::path& file, std::string_view contents) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) throw std::system_error(error);

  replaceFile(file, [&](int fd) { writeAll(fd, contents); });
}

std::string quoteExecArgument(std::string_view argument) {
  // Characters that make the desktop split or interpret an argument unless
  // it is in double quotes; inside them four characters need a backslash.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  constexpr std::string_view escapedInQuotes = "\"`$\\";
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    if (quote && escapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    if (c == '%') out += '%';  // a lone '%' would start a field code
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string desktopEntryText(const std::vector<std::pair<std::string, std::string>>& keys) {
  GKeyFile* entry = g_key_file_new();
  for (const auto& [key, value] : keys) {
    g_key_file_set_string(entry, G_KEY_FILE_DESKTOP_GROUP, key.c_str(), value.c_str());
  }
  gsize length = 0;
  gchar* data = g_key_file_to_data(entry, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  g_key_file_free(entry);
  return text;
}

std::optional<std::filesystem::path> uploadSpoolFolder() {
  auto folder = dataFolder();
  if (!folder) return std::nullopt;
  return *folder / "upload-spool";
}

}  // namespace velna::host
