// The host's upload spool: the folder "upload-spool" in the data folder, one
// file per spool id. Every write is committed only once its bytes are on
// stable storage (see spool_record.h), so a crash mid-write, or a full disk,
// leaves each file as its last completed write left it. The same object
// serves the spool commands and, natively, the core.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/spool/host_spool.h"

namespace velna::host {

inline constexpr std::string_view kNoDataFolder = "Velna cannot find its data folder.";
inline constexpr std::string_view kNotInUploadQueue = "That file is not in the upload queue.";
inline constexpr std::string_view kReadTooLarge = "That is too much to read at once.";
inline constexpr std::string_view kNoLongerOnDevice = "This file is no longer on this device.";
inline constexpr std::string_view kShorterThanExpected = "This file is shorter than expected.";

// Largest read in one call.
inline constexpr std::uint64_t kMaxSpoolRead = 33554432;

// 1 to 64 ASCII letters, digits or "-".
bool isSpoolId(std::string_view id);

// "upload-spool" in the application's data folder, when that is known
// (defined with the program's paths, so velna-cli can use the spool alone).
std::optional<std::filesystem::path> uploadSpoolFolder();

class FolderSpool final : public core::HostSpool {
 public:
  using FolderSource = std::function<std::optional<std::filesystem::path>()>;
  // The folder is resolved again on every call.
  explicit FolderSpool(FolderSource folder = uploadSpoolFolder);

  void write(std::string_view id, std::uint64_t offset, core::ByteView bytes) override;
  std::optional<std::uint64_t> size(std::string_view id) override;
  core::Bytes read(std::string_view id, std::uint64_t start, std::uint64_t end) override;
  void flush(std::string_view id) override;
  void remove(std::string_view id) override;
  std::vector<std::string> ids() override;

 private:
  std::filesystem::path fileFor(std::string_view id) const;
  FolderSource folder_;
};

}  // namespace velna::host
