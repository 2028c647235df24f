// Copying a video's streams into a new file of the same container without
// any of its metadata: for videos whose location cannot be removed in
// place (a container that is not MP4 or MOV, or a movie box too large to
// edit).
#pragma once

#include <filesystem>

namespace velna::core {

enum class Rewrap {
  Written,   // `output` holds the picture, sound and subtitle streams, no metadata
  NotMedia,  // no demuxer reads the file: it carries nothing a player could show
  Failed,
};

// The container follows the output's extension, or is the input's own
// when the extension names none. Data streams (where some
// cameras keep a GPS track) and attachments are left out; the rotation of
// a picture stream is kept.
Rewrap rewrapWithoutMetadata(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace velna::core
