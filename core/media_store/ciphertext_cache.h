// Sealed whole-file objects kept on disk, so reopening a received photo or
// document does not download it again. The objects are the ciphertext as
// storage holds it (their keys live only in messages), one file per storage
// key under the hex SHA-256 of the key. The folder holds at most `limit`
// bytes: after each put the least recently used files go first. Disk work
// is a BlockingCall on the given executor; failures read as absent or are
// ignored, since the cache only saves a download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/runtime/blocking_call.h"
#include "core/runtime/task.h"

namespace velna::core {

inline constexpr std::uint64_t kCiphertextCacheLimit = 536870912;  // 512 MiB

class CiphertextCache {
 public:
  CiphertextCache(std::filesystem::path folder, Executor executor, std::uint64_t limit = kCiphertextCacheLimit);

  // The stored object, which becomes the most recently used.
  Task<std::optional<std::string>> get(std::string key);
  // Keeps the object (not one larger than the limit), then trims the folder.
  Task<void> put(std::string key, std::string object);
  Task<void> remove(std::string key);

 private:
  std::filesystem::path fileOf(const std::string& key) const;

  std::filesystem::path folder_;
  Executor executor_;
  std::uint64_t limit_;
};

}  // namespace velna::core
