// One file save in progress: what the save table holds per save id.
#pragma once

#include <cstdint>
#include <filesystem>

#include "host/io/file_descriptor.h"

namespace velna::host {

struct SaveEntry {
  std::filesystem::path temporaryPath;  // hidden, beside the target
  std::filesystem::path finalPath;      // where the user chose to save
  FileDescriptor file;                  // the temporary file, open for writing
  std::uint64_t written = 0;
};

}  // namespace velna::host
