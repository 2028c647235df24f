// One registered media stream: where its sealed file lies and how to open it.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace velna::host
