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

MediaAnswer emptyAnswer(int status, std::uint64_t fileSize = 0) {
  return {status, "application/octet-stream", {}, {}, fileSize};
}

// Takes the sealed chunks that hold plain bytes [start, end] as they arrive
// from storage and opens them into the answer's buffer, so the sealed bytes
// are never held and the answer is written once.
class RangeOpener {
 public:
  RangeOpener(const MediaStream& stream, std::uint64_t start, std::uint64_t end)
      : sealedFirst_(stream.layout.sealedOffset(start / stream.layout.chunkSize)),
        expected_(std::min(stream.layout.storedSize(), stream.layout.sealedOffset(end / stream.layout.chunkSize + 1)) -
                  sealedFirst_),
        opener_(stream.key, stream.iv, stream.layout, start, end, plain_) {
    plain_.reserve(end - start + 1);
  }

  std::uint64_t sealedFirst() const { return sealedFirst_; }
  std::uint64_t sealedLast() const { return sealedFirst_ + expected_ - 1; }

  // The sink for the storage body: false once it is longer than asked for,
  // or a whole object comes back for a read that does not start at 0. A
  // chunk that fails to open stops the deciphering, not the transfer: a
  // short body is still told from damaged data.
  bool take(long status, std::string_view piece) {
    if ((status != 206 && !(status == 200 && sealedFirst_ == 0)) || piece.size() > expected_ - received_) {
      wrongBody_ = true;
      return false;
    }
    received_ += piece.size();
    opener_.take(core::asBytes(piece));
    return true;
  }

  // The status to answer for how the read went, or 0 when every chunk opened.
  int failure(const StorageAnswer& answer) const {
    if (answer.outcome == StorageAnswer::Outcome::NoAnswer || wrongBody_) return 502;
    if (answer.status == 403 || answer.status == 404) return static_cast<int>(answer.status);
    if (answer.status != 206 && !(answer.status == 200 && sealedFirst_ == 0)) return 502;
    if (received_ != expected_) return 502;
    return opener_.complete() ? 0 : 422;
  }

  // The plain bytes [start, end]; only after failure() answered 0.
  std::string plain() { return std::move(plain_); }

  ~RangeOpener() { core::wipe(plain_); }

 private:
  const std::uint64_t sealedFirst_;
  const std::uint64_t expected_;
  std::uint64_t received_ = 0;
  std::string plain_;
  core::ChunkStreamOpener opener_;
  bool wrongBody_ = false;
};

}  // namespace

MediaAnswer answerMediaRequest(MediaStreams& streams, MediaHttpClient& client, std::string_view path,
                               std::optional<std::string_view> range) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (!isStreamId(path)) return emptyAnswer(404);
  const auto stream = findMediaStream(streams, path);
  if (!stream) return emptyAnswer(404);

  const core::ChunkLayout& layout = stream->layout;
  MediaAnswer answer{200, stream->mime, {}, {{"Accept-Ranges", "bytes"}}, layout.size};
  if (layout.size == 0) {
    answer.headers.emplace_back("Content-Length", "0");
    return answer;
  }

  const RangeAnswer wanted = interpretRange(range, layout.size);
  if (wanted.kind == RangeAnswer::Kind::Unsatisfiable) {
    MediaAnswer refused = emptyAnswer(416, layout.size);
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(layout.size));
    return refused;
  }
  const std::uint64_t start = wanted.start;
  const std::uint64_t end = std::min(wanted.end, start + kMaxMediaAnswer - 1);

  // Only the sealed chunks that hold [start, end] are fetched, and opened as
  // they arrive.
  RangeOpener opener(*stream, start, end);
  const StorageAnswer stored =
      client.getRange(stream->url, opener.sealedFirst(), opener.sealedLast(),
                      [&opener](long status, std::string_view piece) { return opener.take(status, piece); });
  if (const int failure = opener.failure(stored)) return emptyAnswer(failure, layout.size);
  answer.body = opener.plain();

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
