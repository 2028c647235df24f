// An owned POSIX file descriptor and the loops that move whole buffers
// through one, resumed after signals and short transfers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace velna::host {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, so that a failing close (lost write-back) is reported.
  // Throws std::system_error.
  void close();

 private:
  int fd_ = -1;
};

// Each throws std::system_error carrying errno.
void writeAll(int fd, std::string_view data);
void writeAllAt(int fd, std::string_view data, std::uint64_t offset);
// Fills `into` from `offset`; answers how many bytes were read, fewer only
// at the end of the file.
std::size_t readAllAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset);
// Flushes the file to stable storage.
void syncFile(int fd);
// Flushes a folder's entries (a rename in it) to stable storage.
void syncFolder(const std::filesystem::path& folder);
// Throws std::system_error for the current errno.
[[noreturn]] void throwErrno();

// Replaces `file` whole: `fill` writes the new content into a hidden file
// beside it, which is flushed and renamed over the old one, so a reader (or a
// restart after a crash) sees the old content or the new, never a mix. The
// hidden file is removed when anything fails. With `Synced::Later` nothing
// is flushed: the new content survives a killed program but not a crash of
// the machine until the caller syncs the file and its folder, which it can do
// once for many files.
enum class Synced { Now, Later };
void replaceFile(const std::filesystem::path& file, const std::function<void(int fd)>& fill,
                 Synced synced = Synced::Now);

}  // namespace velna::host
