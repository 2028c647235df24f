/*
 * Reads a local file as a FileSource and copies any FileSource to a path. Every file operation
 * runs inside a BlockingCall on the given executor, and the coroutine awaits it. open measures the
 * file once, read reopens the file for each range, and writeToPath creates or empties the target
 * and then appends the source in 8 MiB pieces.
 */
#include "core/attachments/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace velna::core {

namespace {

constexpr std::uint64_t kPiece = 8 * 1024 * 1024;
constexpr const char* kUnreadable = "This file could not be read.";

}  // namespace

Task<std::shared_ptr<LocalFileSource>> LocalFileSource::open(std::filesystem::path path, Executor executor) {
  BlockingCall sizing(executor, [path] {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Directories and other non-regular paths fail like a missing file. The size is fixed here,
    // and later reads hold the file to it.
    if (error || !std::filesystem::is_regular_file(path)) throw std::runtime_error(kUnreadable);
    return static_cast<std::uint64_t>(size);
  });
  const std::uint64_t size = co_await sizing;
  co_return std::make_shared<LocalFileSource>(std::move(path), size, std::move(executor));
}

Task<Bytes> LocalFileSource::read(std::uint64_t start, std::uint64_t end) {
  BlockingCall reading(executor_, [path = path_, start, end] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(kUnreadable);
    Bytes bytes(end - start);
    std::uint64_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start + done));
      // A read returning zero before the range is full means the file shrank after open measured
      // it. That case and an error both raise the changed-file message.
      if (got <= 0) break;
      done += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    if (done != bytes.size()) throw std::runtime_error("This file changed while it was being sent.");
    return bytes;
  });
  co_return co_await reading;
}

Task<void> writeToPath(std::shared_ptr<FileSource> source, std::filesystem::path path, Executor executor) {
  BlockingCall creating(executor, [path] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("Velna could not prepare this file.");
    ::close(fd);
  });
  co_await creating;
  // Pieces are read in order, and each one is appended by reopening the file with O_APPEND. A 20
  // MiB source goes as 8, 8 and 4 MiB pieces, and an empty source leaves an empty file.
  for (std::uint64_t at = 0; at < source->size(); at += kPiece) {
    Task<Bytes> reading = source->read(at, std::min(source->size(), at + kPiece));
    Bytes piece = co_await reading;
    BlockingCall appending(executor, [path, piece = std::move(piece)] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("Velna could not prepare this file.");
      std::size_t done = 0;
      while (done < piece.size()) {
        const ssize_t wrote = ::write(fd, piece.data() + done, piece.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      ::close(fd);
      if (done != piece.size()) throw std::runtime_error("Velna could not prepare this file.");
    });
    co_await appending;
  }
}

}  // namespace velna::core
