#include "host/io/served_files.h"

#include <algorithm>

#include "host/io/media_streams.h"
#include "host/io/media_types.h"
#include "host/io/random_id.h"

namespace velna::host {

namespace {

// Drops the oldest files until one of `size` bytes fits beside the rest.
void makeRoom(ServedFiles& files, std::uint64_t size) {
  auto kept = files.entries.begin();
  const auto full = [&] {
    return static_cast<std::size_t>(files.entries.end() - kept) >= files.maxFiles || files.bytes + size > files.maxBytes;
  };
  while (kept != files.entries.end() && full()) {
    files.bytes -= (*kept)->bytes.size();
    ++kept;
  }
  files.entries.erase(files.entries.begin(), kept);
}

std::uint64_t budget(MediaStreams& streams) {
  const auto lock = lockMediaTables(streams);
  return streams.files.maxBytes;
}

}  // namespace

std::string serveMediaFile(MediaStreams& streams, core::Bytes plain, std::string_view mime) {
  // Wiped however this ends; copied into bytes that wipe themselves, since a
  // vector's storage cannot be handed over to them.
  struct Wiped {
    core::Bytes& bytes;
    ~Wiped() { core::wipe(bytes); }
  } wiped{plain};
  if (plain.size() > budget(streams)) throw MediaStreamError(std::string(kFileTooLargeText));
  auto file = std::make_shared<ServedFile>();
  file->bytes = core::SecretBytes::copyOf(plain);
  file->mime = fileContentType(mime);
  auto id = randomHexId();
  if (!id) throw MediaStreamError(std::string(kMediaOpenFailedText));
  file->id = std::move(*id);

  const auto lock = lockMediaTables(streams);
  ServedFiles& files = streams.files;
  makeRoom(files, file->bytes.size());
  files.bytes += file->bytes.size();
  files.entries.push_back(file);
  return file->id;
}

std::shared_ptr<const ServedFile> findServedFile(MediaStreams& streams, std::string_view id) {
  try {
    const auto lock = lockMediaTables(streams);
    for (const auto& file : streams.files.entries) {
      if (file->id == id) return file;
    }
  } catch (const MediaStreamError&) {
    // An unusable table knows no file.
  }
  return nullptr;
}

void closeServedFile(MediaStreams& streams, std::string_view id) {
  try {
    const auto lock = lockMediaTables(streams);
    auto& entries = streams.files.entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [id](const auto& file) { return file->id == id; });
    if (it == entries.end()) return;
    streams.files.bytes -= (*it)->bytes.size();
    entries.erase(it);
  } catch (const MediaStreamError&) {
    // Nothing to remove from a table that cannot be used.
  }
}

}  // namespace velna::host
