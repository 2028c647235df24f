// Files the core hands over whole (decrypted images, documents, short
// media), served from memory by the "velna-media" scheme under an id of
// their own. Nothing touches the disk; at most 64 files and 512 MiB are
// kept, the oldest pushed out first.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"
#include "host/app/host_states.h"

namespace velna::host {

inline constexpr std::string_view kFileTooLargeText = "This file is too large to open here. Save it instead.";

// Enters `plain` under a new id (its type made safe, fileContentType) and
// answers the id. A file larger than the table's whole budget raises
// MediaStreamError with kFileTooLargeText; the bytes are wiped either way.
std::string serveMediaFile(MediaStreams& streams, core::Bytes plain, std::string_view mime);

// The file `id`, or null (also when the table is unusable).
std::shared_ptr<const ServedFile> findServedFile(MediaStreams& streams, std::string_view id);

// Drops the file; its bytes are wiped once no answer is copying from them.
void closeServedFile(MediaStreams& streams, std::string_view id);

}  // namespace velna::host
