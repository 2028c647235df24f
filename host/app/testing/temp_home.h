// Test support: a private home folder with the XDG variables pointing into
// it, put back as they were when the test ends.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace velna::host::testing {

// Sets or clears one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    apply(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { apply(old_); }

 private:
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder used as $HOME, with $XDG_CONFIG_HOME and $XDG_DATA_HOME at
// home/config and home/data. Removed with everything in it at the end.
class TempHome {
 public:
  TempHome()
      : root_(makeRoot()),
        home_("HOME", root_.string()),
        config_("XDG_CONFIG_HOME", (root_ / "config").string()),
        data_("XDG_DATA_HOME", (root_ / "data").string()),
        appImage_("APPIMAGE", std::nullopt) {}
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path data() const { return root_ / "data"; }

 private:
  static std::filesystem::path makeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velna-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    return pattern;
  }

  std::filesystem::path root_;
  ScopedEnv home_;
  ScopedEnv config_;
  ScopedEnv data_;
  ScopedEnv appImage_;
};

}  // namespace velna::host::testing
