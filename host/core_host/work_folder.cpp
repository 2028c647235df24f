#include "host/core_host/work_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace velna::host {

namespace fs = std::filesystem;

fs::path prepareWorkFolder(const fs::path& dataFolder) {
  fs::create_directories(dataFolder);
  const fs::path folder = dataFolder / "preparing";
  fs::remove_all(folder);
  // mkdir rather than create_directories: a name someone put back in the
  // meantime is an error here, not a folder to use.
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "the folder for files being prepared");
  }
  return folder;
}

}  // namespace velna::host
