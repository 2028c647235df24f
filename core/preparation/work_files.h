// Reading a picked file and writing prepared copies into the work folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace velna::core {

// The whole file; raises std::runtime_error when it cannot be read.
std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path);

// A fresh path in `workDir` (created when missing) ending in `extension`.
std::filesystem::path newWorkFile(const std::filesystem::path& workDir, std::string_view extension);

// Writes `bytes` to a fresh file in `workDir`; raises std::runtime_error
// when it cannot.
std::filesystem::path writeWorkFile(const std::filesystem::path& workDir, std::string_view extension,
                                    std::span<const std::uint8_t> bytes);

}  // namespace velna::core
