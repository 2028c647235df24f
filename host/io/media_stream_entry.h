// What the media tables hold: a registered stream (where its sealed file
// lies and how to open it) and a file served from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/media/chunked_format.h"
#include "core/primitives/secret_bytes.h"

namespace velna::host {

struct MediaStream {
  std::string id;   // 32 lower-case hexadecimal characters
  std::string url;  // storage address of the sealed file
  core::SecretBytes key;
  core::ChunkIv iv{};
  core::ChunkLayout layout;  // plaintext size and chunk size
  std::string mime;

  // Scheme requests work on a copy so the table's lock is never held while
  // fetching.
  MediaStream copy() const { return {id, url, core::SecretBytes::copyOf(key.view()), iv, layout, mime}; }
};

inline constexpr std::size_t kMaxServedFiles = 64;
inline constexpr std::uint64_t kMaxServedBytes = 536870912;

// Plain bytes the core handed over whole; wiped when the last reader lets go.
struct ServedFile {
  std::string id;  // 32 lower-case hexadecimal characters
  std::string mime;
  core::SecretBytes bytes;
};

// Served files, oldest first, with caps on their number and total size.
// Answers hold a file while they copy from it, so closing never waits on one.
struct ServedFiles {
  std::vector<std::shared_ptr<const ServedFile>> entries;
  std::uint64_t bytes = 0;
  std::size_t maxFiles = kMaxServedFiles;
  std::uint64_t maxBytes = kMaxServedBytes;
};

}  // namespace velna::host
