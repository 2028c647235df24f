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

// Opens sealed chunks firstChunk… as their bytes arrive from storage, into
// one buffer of their plaintext, so the sealed bytes are never held beyond
// the chunk being completed.
class ChunkOpener {
 public:
  ChunkOpener(const MediaStream& stream, std::uint64_t firstChunk, std::uint64_t lastChunk)
      : stream_(stream),
        layout_(stream.layout),
        chunk_(firstChunk),
        sealedFirst_(layout_.sealedOffset(firstChunk)),
        plainFirst_(layout_.plainOffset(firstChunk)),
        expected_(std::min(layout_.storedSize(), layout_.sealedOffset(lastChunk + 1)) -
                  layout_.sealedOffset(firstChunk)),
        plain_(layout_.plainOffset(lastChunk) + layout_.plainLength(lastChunk) - plainFirst_, '\0') {}

  std::uint64_t sealedFirst() const { return sealedFirst_; }
  std::uint64_t sealedLast() const { return sealedFirst_ + expected_ - 1; }

  // The sink for the storage body: false once it is longer than asked for,
  // or a whole object comes back for a read that does not start at 0.
  bool take(long status, std::string_view piece) {
    if ((status != 206 && !(status == 200 && sealedFirst_ == 0)) || piece.size() > expected_ - received_) {
      wrongBody_ = true;
      return false;
    }
    received_ += piece.size();
    while (!piece.empty()) {
      const std::uint64_t need = layout_.sealedLength(chunk_) - pending_.size();
      if (pending_.empty() && piece.size() >= need) {
        open(core::asBytes(piece.substr(0, need)));
        piece.remove_prefix(need);
        continue;
      }
      const std::size_t part = std::min<std::size_t>(need, piece.size());
      pending_.append(piece.substr(0, part));
      piece.remove_prefix(part);
      if (pending_.size() == layout_.sealedLength(chunk_)) {
        open(core::asBytes(pending_));
        pending_.clear();
      }
    }
    return true;
  }

  // The status to answer for how the read went, or 0 when every chunk opened.
  int failure(const StorageAnswer& answer) const {
    if (answer.outcome == StorageAnswer::Outcome::NoAnswer || wrongBody_) return 502;
    if (answer.status == 403 || answer.status == 404) return static_cast<int>(answer.status);
    if (answer.status != 206 && !(answer.status == 200 && sealedFirst_ == 0)) return 502;
    if (received_ != expected_) return 502;
    return unopened_ ? 422 : 0;
  }

  // The plain bytes [start, end]; only after failure() answered 0.
  std::string range(std::uint64_t start, std::uint64_t end) {
    plain_.resize(end - plainFirst_ + 1);
    plain_.erase(0, start - plainFirst_);
    return std::move(plain_);
  }

  ~ChunkOpener() { core::wipe(plain_); }

 private:
  // Once a chunk fails, no later one is opened: the answer is refused whole.
  void open(core::ByteView sealed) {
    if (!unopened_) {
      auto* out = reinterpret_cast<std::uint8_t*>(plain_.data()) + (layout_.plainOffset(chunk_) - plainFirst_);
      unopened_ = !core::openChunk(stream_.key, stream_.iv, layout_, chunk_, sealed, out);
    }
    ++chunk_;
  }

  const MediaStream& stream_;
  const core::ChunkLayout layout_;
  std::uint64_t chunk_;
  const std::uint64_t sealedFirst_;
  const std::uint64_t plainFirst_;
  const std::uint64_t expected_;
  std::uint64_t received_ = 0;
  std::string pending_;
  std::string plain_;
  bool wrongBody_ = false;
  bool unopened_ = false;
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
  ChunkOpener opener(*stream, start / layout.chunkSize, end / layout.chunkSize);
  const StorageAnswer stored =
      client.getRange(stream->url, opener.sealedFirst(), opener.sealedLast(),
                      [&opener](long status, std::string_view piece) { return opener.take(status, piece); });
  if (const int failure = opener.failure(stored)) return emptyAnswer(failure, layout.size);
  answer.body = opener.range(start, end);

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
