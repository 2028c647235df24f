// The media stream table and its three host commands: the page registers a
// sealed file (address, key, IV, sizes, type) and gets an id under which the
// "velna-media" scheme serves it; the address can be replaced when it
// expires, and the stream is closed when the player lets go.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/app/host_states.h"

namespace velna::host {

class Dispatcher;

inline constexpr std::size_t kMaxMediaStreams = 64;
inline constexpr std::uint64_t kMaxMediaSize = 2147483648;

inline constexpr std::string_view kMediaNotPlayableText = "This video cannot be played.";
inline constexpr std::string_view kMediaOpenFailedText = "Velna could not open this video.";
inline constexpr std::string_view kMediaBusyText = "Velna is busy. Try again.";

// A refused `media_stream_open`; the text is one of the three above.
struct MediaStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `args` as the page sent it: `url`, `fileKey`, `iv`, `size`, `chunkSize`,
// `mime`. A missing or mistyped field raises the bridge's argument error;
// values that cannot describe a playable stream raise MediaStreamError.
// The 65th stream pushes out the oldest. Answers the new id.
std::string openMediaStream(MediaStreams& streams, const nlohmann::json& args);

// Replaces the address of the stream `id`; false when there is none.
bool updateMediaStream(MediaStreams& streams, std::string_view id, const std::string& url);

void closeMediaStream(MediaStreams& streams, std::string_view id);

// A copy of the stream `id`, or nothing (also when the table is unusable).
std::optional<MediaStream> findMediaStream(MediaStreams& streams, std::string_view id);

void installMediaStreamCommands(Dispatcher& dispatcher, MediaStreams& streams);

}  // namespace velna::host
