// The media stream table: a sealed chunked file (address, key, IV, sizes,
// type) is entered under an id for which the "velna-media" scheme serves the
// plain bytes; the address can be replaced when it expires, and the stream
// is closed when the player lets go. The core opens streams through the
// program's media outlet; the page never sees a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/media_store/media_outlet.h"
#include "host/app/host_states.h"

namespace velna::host {

inline constexpr std::size_t kMaxMediaStreams = 64;
inline constexpr std::uint64_t kMaxMediaSize = 2147483648;

inline constexpr std::string_view kMediaNotPlayableText = "This video cannot be played.";
inline constexpr std::string_view kMediaOpenFailedText = "Velna could not open this video.";
inline constexpr std::string_view kMediaBusyText = "Velna is busy. Try again.";

// A refused open or update; the text is one of the three above.
struct MediaStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The tables' lock; a lock that cannot be taken raises MediaStreamError.
std::unique_lock<std::mutex> lockMediaTables(MediaStreams& streams);

// An absolute http or https address with a host: what the media client may fetch.
bool isStorageAddress(const std::string& address);

// Values that cannot describe a playable stream (not a storage address, a
// key of other than 32 bytes, an IV of other than 12, a chunk size outside
// 1,024–16,777,216, more than 2 GiB) raise MediaStreamError. Types other
// than video/ and audio/ ones are served as octet-stream. The 65th stream
// pushes out the oldest. Answers the new id.
std::string openMediaStream(MediaStreams& streams, const core::SealedStream& stream);

// Replaces the address of the stream `id`; false when there is none. An
// address that is not a storage address raises MediaStreamError.
bool updateMediaStream(MediaStreams& streams, std::string_view id, const std::string& url);

void closeMediaStream(MediaStreams& streams, std::string_view id);

// A copy of the stream `id`, or nothing (also when the table is unusable).
std::optional<MediaStream> findMediaStream(MediaStreams& streams, std::string_view id);

}  // namespace velna::host
