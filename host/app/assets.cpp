/*
 * Finds compiled interface files by exact path, decompresses them with brotli and picks a MIME
 * type from the extension. loadAsset binary-searches the path-sorted entries. It then decodes the
 * entry's slice of the shared blob into a buffer of the recorded size and returns nothing on any
 * mismatch.
 */
#include "host/app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velna::host {

namespace {

// Extensions are matched case-sensitively and include the dot, so ".JS" gets no entry and falls
// back to octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kMimeTypes{{
    {".css", "text/css"},
    {".gif", "image/gif"},
    {".html", "text/html"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".mjs", "text/javascript"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".otf", "font/otf"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
}};

}  // namespace

std::string_view mimeForPath(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot that comes before the last slash belongs to a folder. For example, "/dir.v2/file" and
  // "/.well-known/x" count as having no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension keeps its dot, e.g. "/assets/app.css" gives ".css".
  const auto extension = path.substr(dot);
  for (const auto& [known, mime] : kMimeTypes) {
    if (known == extension) return mime;
  }
  return "application/octet-stream";
}

std::optional<Asset> loadAsset(const AssetTable& table, std::string_view path) {
  // lower_bound relies on the entries being sorted by path. It yields the first entry not less
  // than the key, so exact equality is checked next.
  const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                                   [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  if (it == table.entries.end() || it->path != path) return std::nullopt;

  // The buffer has exactly the recorded size, so content longer than recorded cannot decode into
  // it.
  Asset asset{std::string(it->size, '\0'), mimeForPath(path)};
  std::size_t decodedSize = it->size;
  const auto result = BrotliDecoderDecompress(it->packedSize, table.blob + it->offset, &decodedSize,
                                              reinterpret_cast<std::uint8_t*>(asset.body.data()));
  // Both mismatches are refused. Longer content makes the decoder stop short of success, and
  // shorter content leaves decodedSize below the recorded size, as with "abcdef" recorded as 5 or
  // 7.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != it->size) return std::nullopt;
  return asset;
}

}  // namespace velna::host
