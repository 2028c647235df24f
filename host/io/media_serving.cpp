#include "host/io/media_serving.h"

#include <algorithm>
#include <functional>

#include "core/media/chunked_format.h"
#include "core/primitives/secret_bytes.h"
#include "host/io/media_streams.h"
#include "host/io/media_types.h"
#include "host/io/range_header.h"
#include "host/io/served_files.h"

namespace velna::host {

namespace {

bool isMediaId(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

MediaAnswer emptyAnswer(int status, std::uint64_t fileSize = 0) {
  return {status, std::string(kOpaqueType), {}, {}, fileSize};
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

// Reads plain bytes [start, end] into `body`; answers 0, or the status to
// answer instead.
using PlainReader = std::function<int(std::uint64_t start, std::uint64_t end, std::string& body)>;

// The answer to `range` over a file of `size` plain bytes. With `capWhole`
// a request without a Range header is also held to 8 MiB (then a 206), as
// streams are; files in memory answer it whole.
MediaAnswer rangedAnswer(std::uint64_t size, std::string contentType, std::optional<std::string_view> range,
                         bool capWhole, const PlainReader& read) {
  MediaAnswer answer{200, std::move(contentType), {}, {{"Accept-Ranges", "bytes"}}, size};
  if (size == 0) {
    answer.headers.emplace_back("Content-Length", "0");
    return answer;
  }

  const RangeAnswer wanted = interpretRange(range, size);
  if (wanted.kind == RangeAnswer::Kind::Unsatisfiable) {
    MediaAnswer refused = emptyAnswer(416, size);
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }
  const std::uint64_t start = wanted.start;
  const bool capped = capWhole || wanted.kind == RangeAnswer::Kind::Range;
  const std::uint64_t end = capped ? std::min(wanted.end, start + kMaxMediaAnswer - 1) : wanted.end;
  if (const int failure = read(start, end, answer.body)) return emptyAnswer(failure, size);

  answer.headers.emplace_back("Content-Length", std::to_string(answer.body.size()));
  if (wanted.kind == RangeAnswer::Kind::Range || end + 1 < size) {
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                                                     std::to_string(size));
  }
  return answer;
}

MediaAnswer answerStream(const MediaStream& stream, MediaHttpClient& client, std::optional<std::string_view> range) {
  return rangedAnswer(stream.layout.size, stream.mime, range, true,
                      [&stream, &client](std::uint64_t start, std::uint64_t end, std::string& body) {
                        // Only the sealed chunks that hold [start, end] are
                        // fetched, and opened as they arrive.
                        RangeOpener opener(stream, start, end);
                        const StorageAnswer stored = client.getRange(
                            stream.url, opener.sealedFirst(), opener.sealedLast(),
                            [&opener](long status, std::string_view piece) { return opener.take(status, piece); });
                        if (const int failure = opener.failure(stored)) return failure;
                        body = opener.plain();
                        return 0;
                      });
}

MediaAnswer answerFile(const ServedFile& file, std::optional<std::string_view> range) {
  return rangedAnswer(file.bytes.size(), file.mime, range, false,
                      [&file](std::uint64_t start, std::uint64_t end, std::string& body) {
                        body = core::asText(file.bytes.view().subspan(start, end - start + 1));
                        return 0;
                      });
}

}  // namespace

MediaAnswer answerMediaRequest(MediaStreams& streams, MediaHttpClient& client, std::string_view path,
                               std::optional<std::string_view> range) {
  while (path.starts_with('/')) path.remove_prefix(1);
  MediaAnswer answer = emptyAnswer(404);
  if (isMediaId(path)) {
    if (const auto stream = findMediaStream(streams, path)) {
      answer = answerStream(*stream, client, range);
    } else if (const auto file = findServedFile(streams, path)) {
      answer = answerFile(*file, range);
    }
  }
  // Plain bytes from other people: never stored by the web view, never
  // sniffed into a type that could run.
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace velna::host
