// The Content-Type a "velna-media" answer may carry. Decrypted bytes come
// from other people, so only types the web view shows passively are kept:
// anything that could run as a document is served as octet-stream.
#pragma once

#include <string>
#include <string_view>

namespace velna::host {

inline constexpr std::string_view kOpaqueType = "application/octet-stream";

// Streams play in media elements: video/ and audio/ types only.
std::string streamContentType(std::string_view mime);

// Served files may also be the common still images or a PDF.
std::string fileContentType(std::string_view mime);

}  // namespace velna::host
