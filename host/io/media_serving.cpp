#include "host/io/media_serving.h"

#include <algorithm>

#include "core/media/chunked_format.h"
#include "core/primitives/secret_bytes.h"
#include "host/io/media_streams.h"
#include "host/io/range_header.h"

namespace velna::host {

namespace {

bool isStreamId(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

MediaAnswer emptyAnswer(int status) { return {status, "application/octet-stream", {}, {}}; }

// The status to answer for a storage answer that cannot be used, or 0.
int storageFailure(const StorageAnswer& answer, std::uint64_t first, std::uint64_t last) {
  if (answer.outcome != StorageAnswer::Outcome::Answered) return 502;
  if (answer.status == 403 || answer.status == 404) return static_cast<int>(answer.status);
  if (answer.status != 206 && !(answer.status == 200 && first == 0)) return 502;
  if (answer.body.size() != last - first + 1) return 502;
  return 0;
}

}  // namespace

MediaAnswer answerMediaRequest(MediaStreams& streams, MediaHttpClient& client, std::string_view path,
                               std::optional<std::string_view> range) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (!isStreamId(path)) return emptyAnswer(404);
  const auto stream = findMediaStream(streams, path);
  if (!stream) return emptyAnswer(404);

  const core::ChunkLayout& layout = stream->layout;
  MediaAnswer answer{200, stream->mime, {}, {{"Accept-Ranges", "bytes"}}};
  if (layout.size == 0) {
    answer.headers.emplace_back("Content-Length", "0");
    return answer;
  }

  const RangeAnswer wanted = interpretRange(range, layout.size);
  if (wanted.kind == RangeAnswer::Kind::Unsatisfiable) {
    MediaAnswer refused = emptyAnswer(416);
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(layout.size));
    return refused;
  }
  const std::uint64_t start = wanted.start;
  const std::uint64_t end = std::min(wanted.end, start + kMaxMediaAnswer - 1);

  // Only the sealed chunks that hold [start, end] are fetched.
  const std::uint64_t firstChunk = start / layout.chunkSize;
  const std::uint64_t lastChunk = end / layout.chunkSize;
  const std::uint64_t first = layout.sealedOffset(firstChunk);
  const std::uint64_t last = std::min(layout.storedSize(), layout.sealedOffset(lastChunk + 1)) - 1;
  const StorageAnswer stored = client.getRange(stream->url, first, last);
  if (const int failure = storageFailure(stored, first, last)) return emptyAnswer(failure);

  // Every covering chunk is opened in place, then the range is cut out.
  const std::uint64_t plainFirst = layout.plainOffset(firstChunk);
  std::string plain(layout.plainOffset(lastChunk) + layout.plainLength(lastChunk) - plainFirst, '\0');
  const core::ByteView sealed = core::asBytes(stored.body);
  for (std::uint64_t chunk = firstChunk; chunk <= lastChunk; ++chunk) {
    const std::uint64_t offset = layout.sealedOffset(chunk) - first;
    const std::uint64_t length = std::min<std::uint64_t>(layout.sealedLength(chunk), sealed.size() - offset);
    auto* out = reinterpret_cast<std::uint8_t*>(plain.data()) + (layout.plainOffset(chunk) - plainFirst);
    if (!core::openChunk(stream->key, stream->iv, layout, chunk, sealed.subspan(offset, length), out)) {
      core::wipe(plain);
      return emptyAnswer(422);
    }
  }
  plain.resize(end - plainFirst + 1);
  plain.erase(0, start - plainFirst);
  answer.body = std::move(plain);

  const bool partial = wanted.kind == RangeAnswer::Kind::Range || end + 1 < layout.size;
  answer.headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
  answer.headers.emplace_back("Cache-Control", "no-store");
  if (partial) {
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                                     std::to_string(layout.size));
  }
  return answer;
}

}  // namespace velna::host
