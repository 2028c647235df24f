// Files held in memory for tests of sending and opening attachments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/primitives/secret_bytes.h"
#include "core/uploads/storage_upload.h"

namespace velna::core::testing {

// `size` bytes that repeat late and unevenly, so misplaced pieces show.
inline std::shared_ptr<const Bytes> fileOf(std::size_t size) {
  auto bytes = std::make_shared<Bytes>(size);
  for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 29 + i / 1021);
  return bytes;
}

inline PlainReader readerOf(std::shared_ptr<const Bytes> file) {
  return [file](std::uint64_t offset, std::uint64_t length) -> Task<Bytes> {
    const auto first = file->begin() + static_cast<std::ptrdiff_t>(offset);
    co_return Bytes(first, first + static_cast<std::ptrdiff_t>(length));
  };
}

}  // namespace velna::core::testing
