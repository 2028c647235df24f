#include "host/io/upload_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "host/io/file_descriptor.h"
#include "host/io/spool_record.h"
#include "host/io/transfer_rules.h"

namespace velna::host {

namespace fs = std::filesystem;
using core::SpoolError;

namespace {

// The committed length in an open spool file, or nothing when the file is
// not one (a stray file, a damaged header) or holds fewer bytes than it
// claims.
std::optional<std::uint64_t> committedLength(int fd) {
  std::array<std::uint8_t, kSpoolHeaderSize> header{};
  if (readAllAt(fd, header, 0) != header.size()) return std::nullopt;
  const auto length = parseSpoolHeader(core::asText(header));
  struct stat info{};
  if (!length || ::fstat(fd, &info) != 0) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) < kSpoolHeaderSize + *length) return std::nullopt;
  return length;
}

void copyRange(int from, int to, std::uint64_t length) {
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, 1u << 20));
  for (std::uint64_t done = 0; done < length;) {
    const auto piece = std::span(buffer).first(std::min<std::uint64_t>(buffer.size(), length - done));
    if (readAllAt(from, piece, done) != piece.size()) throw std::system_error(EIO, std::generic_category());
    writeAllAt(to, core::asText(piece), done);
    done += piece.size();
  }
}

// Appends at the committed end: bytes first, then the new length, so a
// program killed in between leaves the committed file as it was. Stable
// storage is asked for once a whole file is written (`flush`), not per
// piece: a sync per 8 MiB made keeping a file several times slower. A
// failure (a full disk) gives back the space and leaves the committed file
// as it was.
void appendInPlace(int fd, std::uint64_t length, std::string_view bytes) {
  const auto end = static_cast<off_t>(kSpoolHeaderSize + length);
  try {
    // Whatever lies past the committed end is left from an unfinished write.
    if (::ftruncate(fd, end) != 0) throwErrno();
    writeAllAt(fd, bytes, kSpoolHeaderSize + length);
  } catch (...) {
    (void)::ftruncate(fd, end);
    throw;
  }
  writeAllAt(fd, encodeSpoolHeader(length + bytes.size()), 0);
}

}  // namespace

bool isSpoolId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

FolderSpool::FolderSpool(FolderSource folder) : folder_(std::move(folder)) {}

fs::path FolderSpool::fileFor(std::string_view id) const {
  auto folder = folder_();
  if (!folder) throw SpoolError(std::string(kNoDataFolder));
  if (!isSpoolId(id)) throw SpoolError(std::string(kNotInUploadQueue));
  return *folder / std::string(id);
}

void FolderSpool::write(std::string_view id, std::uint64_t offset, core::ByteView bytes) {
  const fs::path file = fileFor(id);
  if (!fitsFileLimit(offset, bytes.size())) throw SpoolError(std::string(kTooLarge));
  const std::string_view data = core::asText(bytes);
  try {
    std::error_code created;
    fs::create_directories(file.parent_path(), created);
    if (created) throw std::system_error(created);

    if (offset == 0) {
      replaceFile(
          file,
          [&](int fd) {
            writeAll(fd, encodeSpoolHeader(data.size()));
            writeAll(fd, data);
          },
          Synced::Later);
      return;
    }
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid() && errno != ENOENT) throwErrno();
    const std::uint64_t length = fd.valid() ? committedLength(fd.get()).value_or(0) : 0;
    if (offset > length) throw SpoolError(std::string(kOutOfOrder));
    if (offset == length) {
      appendInPlace(fd.get(), length, data);
      return;
    }
    // Rewriting committed bytes in place could tear them; rare (a repeated
    // piece), so the file is copied instead.
    replaceFile(
        file,
        [&](int temporary) {
          copyRange(fd.get(), temporary, kSpoolHeaderSize + length);
          writeAllAt(temporary, data, kSpoolHeaderSize + offset);
          writeAllAt(temporary, encodeSpoolHeader(std::max(length, offset + data.size())), 0);
        },
        Synced::Later);
  } catch (const std::system_error& error) {
    throw SpoolError(withSystemText("Velna could not keep the file: ", error.code().value()));
  }
}

void FolderSpool::flush(std::string_view id) {
  const fs::path file = fileFor(id);
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  try {
    if (!fd.valid()) throwErrno();
    syncFile(fd.get());
    // The entry's name too: a file written whole arrived by a rename.
    syncFolder(file.parent_path());
  } catch (const std::system_error& error) {
    throw SpoolError(withSystemText("Velna could not keep the file: ", error.code().value()));
  }
}

std::optional<std::uint64_t> FolderSpool::size(std::string_view id) {
  const fs::path file = fileFor(id);
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  try {
    return committedLength(fd.get());
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

core::Bytes FolderSpool::read(std::string_view id, std::uint64_t start, std::uint64_t end) {
  const fs::path file = fileFor(id);
  if (end < start || end - start > kMaxSpoolRead) throw SpoolError(std::string(kReadTooLarge));
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) throw SpoolError(std::string(kNoLongerOnDevice));
  try {
    const auto length = committedLength(fd.get());
    if (!length) throw SpoolError(std::string(kNoLongerOnDevice));
    if (end > *length) throw SpoolError(std::string(kShorterThanExpected));
    core::Bytes bytes(end - start);
    if (readAllAt(fd.get(), bytes, kSpoolHeaderSize + start) != bytes.size()) {
      throw SpoolError(std::string(kShorterThanExpected));
    }
    return bytes;
  } catch (const std::system_error& error) {
    throw SpoolError(withSystemText("Velna could not read the file: ", error.code().value()));
  }
}

void FolderSpool::remove(std::string_view id) {
  const fs::path file = fileFor(id);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    throw SpoolError(withSystemText("Velna could not remove the file: ", errno));
  }
  // Hidden files of replacements a crash interrupted: "." + id + ".XXXXXX".
  const std::string leftover = "." + std::string(id) + ".";
  std::error_code error;
  for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == leftover.size() + 6 && name.starts_with(leftover)) ::unlink(it->path().c_str());
  }
}

std::vector<std::string> FolderSpool::ids() {
  auto folder = folder_();
  if (!folder) throw SpoolError(std::string(kNoDataFolder));
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (isSpoolId(name)) found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace velna::host
