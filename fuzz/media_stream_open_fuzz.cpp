// Feeds arbitrary JSON to `media_stream_open`: the page's description of a
// stream (address, Base64 key and IV, sizes, type) must be accepted or
// refused with one of the command's texts or the bridge's argument error,
// never crash, and an accepted stream must hold what the checks promise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/bridge/arguments.h"
#include "host/io/media_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velna::host;
  auto args = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (args.is_discarded()) return 0;
  MediaStreams streams;
  try {
    const std::string id = openMediaStream(streams, args);
    const auto stream = findMediaStream(streams, id);
    if (!stream || stream->key.size() != 32 || stream->layout.chunkSize < 1024 ||
        stream->layout.chunkSize > 16777216 || stream->layout.size > kMaxMediaSize) {
      __builtin_trap();
    }
  } catch (const MediaStreamError& error) {
    if (error.what() != kMediaNotPlayableText && error.what() != kMediaOpenFailedText) __builtin_trap();
  } catch (const BridgeError&) {
    // A missing or mistyped field.
  }
  return 0;
}
