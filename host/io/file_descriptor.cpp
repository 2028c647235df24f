/*
 * Owns a POSIX descriptor and moves whole buffers through one, retrying after EINTR and after
 * short transfers; any other failure throws std::system_error carrying errno. replaceFile builds
 * on these loops. It creates a hidden temporary beside the target with mkostemp and lets the
 * caller fill it. It then optionally fsyncs, closes and renames the temporary over the target, and
 * finally syncs the folder. A throw anywhere before the rename completes unlinks the temporary.
 */
#include "host/io/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velna::host {

void throwErrno() { throw std::system_error(errno, std::generic_category()); }

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this guard a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void FileDescriptor::close() {
  // fd_ is cleared before ::close, so the destructor never closes the number a second time, even
  // when this close throws.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) throwErrno();
}

void writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    // write may take fewer bytes than offered; the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void writeAllAt(int fd, std::string_view data, std::uint64_t offset) {
  while (!data.empty()) {
    const ssize_t written = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    // pwrite leaves the file position alone, so the offset is carried here to resume right after
    // the bytes already written.
    offset += static_cast<std::uint64_t>(written);
  }
}

std::size_t readAllAt(int fd, std::span<std::uint8_t> into, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno();
    }
    // A return of 0 is the end of the file. For example, a 10-byte file read from offset 4 into 16
    // bytes answers 6.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void syncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) throwErrno();
  }
}

void syncFolder(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail on anything but a folder. Fsyncing the folder's descriptor
  // flushes its entries, including a rename.
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) throwErrno();
  syncFile(fd.get());
}

void replaceFile(const std::filesystem::path& file, const std::function<void(int fd)>& fill, Synced synced) {
  // mkostemp replaces the six X's in place, which is why the template is a mutable string. For
  // /d/a.txt the template is /d/.a.txt.XXXXXX.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) throwErrno();
  try {
    fill(fd.get());
    if (synced == Synced::Now) syncFile(fd.get());
    // Closing before the rename lets a failing close throw while the old file is still in place.
    fd.close();
    if (::rename(temporary.c_str(), file.c_str()) != 0) throwErrno();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // This sits outside the try: once renamed, the temporary name no longer exists, so there is
  // nothing to unlink.
  if (synced == Synced::Now) syncFolder(file.parent_path());
}

}  // namespace velna::host
