// Opening a video or audio file with the FFmpeg libraries and decoding one
// of its streams, under a deadline (the demuxer's waits are interrupted
// when it passes).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/preparation/deadline.h"

namespace velna::core {

// The file cannot be opened, read or decoded.
class MediaUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MediaInput {
 public:
  // Opens the file and reads its stream information; raises MediaUnreadable.
  MediaInput(const std::filesystem::path& path, const Deadline& deadline);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  AVFormatContext* context() const { return context_; }
  // The duration in seconds, when the file tells it.
  std::optional<double> duration() const;

  // Decodes the stream from where the file is positioned, handing each
  // frame to `onFrame` until it returns false, the stream ends (the decoder
  // is then drained) or the deadline passes (PreparationTimedOut).
  void decode(int streamIndex, const AVCodec* codec, const std::function<bool(const AVFrame&)>& onFrame);

 private:
  const Deadline& deadline_;
  AVFormatContext* context_ = nullptr;
};

}  // namespace velna::core
