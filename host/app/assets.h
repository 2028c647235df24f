// The interface's files, compiled into the program brotli-compressed and
// served read-only by absolute path.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velna::host {

struct AssetEntry {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::size_t offset;     // into the packed blob
  std::size_t packedSize;
  std::size_t size;  // after decompression
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path
  std::span<const std::string_view> scriptHashes;  // "'sha256-…'", sorted
  const unsigned char* blob;
};

// The table generated from the built interface.
const AssetTable& compiledAssets();

struct Asset {
  std::string body;
  std::string_view mime;
};

// The decompressed file at `path`, or nothing when there is no such asset or
// its packed bytes do not decompress to the recorded size.
std::optional<Asset> loadAsset(const AssetTable& table, std::string_view path);

// MIME type chosen by the file's extension.
std::string_view mimeForPath(std::string_view path);

}  // namespace velna::host
