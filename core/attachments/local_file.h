// Files on this machine's disk as the spool and the uploads read them, and
// spool entries written out to disk for the libraries that want a path.
// Every disk access is a BlockingCall on the given executor.
#pragma once

#include <filesystem>
#include <memory>

#include "core/runtime/blocking_call.h"
#include "core/spool/spool_store.h"

namespace velna::core {

// Raises std::runtime_error with the user's text when the file cannot be
// read or has changed size.
class LocalFileSource final : public FileSource {
 public:
  // Raises when the file cannot be opened.
  static Task<std::shared_ptr<LocalFileSource>> open(std::filesystem::path path, Executor executor);
  LocalFileSource(std::filesystem::path path, std::uint64_t size, Executor executor)
      : path_(std::move(path)), size_(size), executor_(std::move(executor)) {}
  std::uint64_t size() const override { return size_; }
  Task<Bytes> read(std::uint64_t start, std::uint64_t end) override;

 private:
  std::filesystem::path path_;
  std::uint64_t size_;
  Executor executor_;
};

// Writes the whole source to `path` (made 0600), 8 MiB at a time.
Task<void> writeToPath(std::shared_ptr<FileSource> source, std::filesystem::path path, Executor executor);

}  // namespace velna::core
