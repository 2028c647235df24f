// Feeds arbitrary descriptions to the media tables as the core hands them
// over from other people's messages: a sealed stream (storage address read
// by libcurl, key, IV, sizes, type) and a file served from memory answered
// for any Range header. A stream is accepted or refused with one of the
// tables' texts, never a crash, and an accepted one holds what the checks
// promise; a file's answer never reaches past its bytes and never carries a
// type outside the safe ones.
//
// Input: the address, the type and the Range header as three lines, then
// key length, IV length, chunk size (4 bytes) and size (8 bytes), then the
// key and IV bytes; what follows is the served file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/io/media_serving.h"
#include "host/io/media_streams.h"
#include "host/io/media_types.h"
#include "host/io/served_files.h"

namespace {

std::string_view takeLine(std::string_view& input) {
  const auto end = std::min(input.find('\n'), input.size());
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(std::min(end + 1, input.size()));
  return line;
}

template <class Number>
Number takeNumber(std::string_view& input) {
  Number value = 0;
  const std::size_t have = std::min(sizeof value, input.size());
  std::memcpy(&value, input.data(), have);
  input.remove_prefix(have);
  return value;
}

velna::core::Bytes takeBytes(std::string_view& input, std::size_t count) {
  const std::size_t have = std::min(count, input.size());
  velna::core::Bytes bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(have));
  input.remove_prefix(have);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velna;
  using namespace velna::host;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string url(takeLine(input));
  const std::string mime(takeLine(input));
  const std::string range(takeLine(input));
  const auto keySize = takeNumber<std::uint8_t>(input);
  const auto ivSize = takeNumber<std::uint8_t>(input);
  const auto chunkSize = takeNumber<std::uint32_t>(input);
  const auto fileSize = takeNumber<std::uint64_t>(input);
  const core::Bytes key = takeBytes(input, keySize);

  MediaStreams streams;
  try {
    const std::string id = openMediaStream(streams, {.url = url,
                                                     .fileKey = core::SecretBytes::copyOf(key),
                                                     .iv = takeBytes(input, ivSize),
                                                     .chunkSize = chunkSize,
                                                     .size = fileSize,
                                                     .mime = mime});
    const auto stream = findMediaStream(streams, id);
    if (!stream || stream->key.size() != 32 || stream->layout.chunkSize < 1024 ||
        stream->layout.chunkSize > 16777216 || stream->layout.size > kMaxMediaSize ||
        stream->mime != streamContentType(stream->mime) || !isStorageAddress(stream->url)) {
      __builtin_trap();
    }
  } catch (const MediaStreamError& error) {
    if (error.what() != kMediaNotPlayableText && error.what() != kMediaOpenFailedText) __builtin_trap();
  }

  const std::string plain(input);
  const std::string id = serveMediaFile(streams, core::Bytes(plain.begin(), plain.end()), mime);
  const MediaAnswer answer = answerMediaRequest(streams, mediaHttpClient(), "/" + id, range);
  if (answer.fileSize != plain.size()) __builtin_trap();
  if (answer.status == 200 || answer.status == 206) {
    if (answer.contentType != fileContentType(mime) || plain.find(answer.body) == std::string::npos) __builtin_trap();
  } else if (answer.status != 416 || !answer.body.empty() || answer.contentType != kOpaqueType) {
    __builtin_trap();
  }
  return 0;
}
