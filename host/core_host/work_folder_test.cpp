/*
 * Checks prepareWorkFolder against four starting states of data/preparing, each in a fresh
 * TempHome: no data folder, a stale folder with nested files, a plain file, and a link to another
 * folder. Each must end as a real, empty directory with mode 0700, and the file behind the link
 * must survive.
 */
#include "host/core_host/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "host/app/testing/temp_home.h"

namespace velna::host {
namespace {

namespace fs = std::filesystem;

TEST(WorkFolder, IsAnEmptyFolderOnlyThisUserCanEnterWhateverWasThere) {
  using Setup = std::function<void(const fs::path& data, const fs::path& elsewhere)>;
  const std::pair<const char*, Setup> cases[] = {
      {"nothing yet, not even the data folder", [](const fs::path& data, const fs::path&) { fs::remove_all(data); }},
      {"a folder of the last run's files",
       [](const fs::path& data, const fs::path&) {
         fs::create_directories(data / "preparing" / "nested");
         std::ofstream(data / "preparing" / "half.sealed") << "left over";
         std::ofstream(data / "preparing" / "nested" / "photo.jpg") << "left over";
         // Opening every permission shows that the result is reset to 0700 rather than kept.
         fs::permissions(data / "preparing", fs::perms::all);
       }},
      {"a file", [](const fs::path& data, const fs::path&) { std::ofstream(data / "preparing") << "x"; }},
      {"a link to another folder",
       [](const fs::path& data, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, data / "preparing");
       }},
  };
  for (const auto& [what, setup] : cases) {
    testing::TempHome home;
    const fs::path data = home.root() / "data";
    const fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "not ours";
    setup(data, elsewhere);

    const fs::path folder = prepareWorkFolder(data);
    EXPECT_EQ(folder, data / "preparing") << what;
    // symlink_status makes a surviving link to a directory fail this check.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(folder))) << what;
    EXPECT_TRUE(fs::is_empty(folder)) << what;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << what;
    // Masking with 07777 compares all permission bits, including setuid, setgid and sticky,
    // against exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << what;
    // What a link pointed at is never touched.
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt")) << what;
  }
}

}  // namespace
}  // namespace velna::host
