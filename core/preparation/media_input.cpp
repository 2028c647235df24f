/*
 * Opens a media file with FFmpeg and decodes one of its streams under a deadline. The constructor
 * allocates the demuxer context, installs an interrupt callback that polls the Deadline held by
 * reference, then opens the file and reads its stream information. decode builds a single-threaded
 * decoder for one stream, reads packets in file order, feeds only that stream's packets to it and
 * hands each decoded frame to the caller until told to stop; at end of file it flushes the
 * decoder. The Deadline must outlive the instance, since the callback reads it through the
 * context.
 */
#include "core/preparation/media_input.h"

#include <mutex>

namespace velna::core {
namespace {

// The FFmpeg free functions take a pointer to the pointer, so each needs a small deleter to be
// used with unique_ptr.
struct CodecFree {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// FFmpeg polls this during blocking reads; returning 1 aborts the pending operation once the
// deadline has passed.
int interrupted(void* deadline) { return static_cast<const Deadline*>(deadline)->passed() ? 1 : 0; }

// Logging is silenced once per process, even when several threads open files at once.
void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

MediaInput::MediaInput(const std::filesystem::path& path, const Deadline& deadline) : deadline_(deadline) {
  quietLibraries();
  context_ = avformat_alloc_context();
  if (context_ == nullptr) throw MediaUnreadable("no memory for the demuxer");
  context_->interrupt_callback.callback = interrupted;
  // opaque is an untyped pointer; interrupted only reads the deadline through it.
  context_->interrupt_callback.opaque = const_cast<Deadline*>(&deadline_);
  // On failure the library frees the context and clears the pointer.
  if (avformat_open_input(&context_, path.c_str(), nullptr, nullptr) < 0) {
    // When the failure came from the interrupt, check() raises the time-out instead of the error
    // below.
    deadline_.check();
    throw MediaUnreadable("not a media file this can open");
  }
  if (avformat_find_stream_info(context_, nullptr) < 0) {
    // The destructor does not run when the constructor throws, so the opened context is closed
    // here.
    avformat_close_input(&context_);
    deadline_.check();
    throw MediaUnreadable("the streams cannot be read");
  }
}

MediaInput::~MediaInput() { avformat_close_input(&context_); }

std::optional<double> MediaInput::duration() const {
  // The duration is in AV_TIME_BASE units (microseconds); 90,500,000 gives 90.5 seconds. Unknown
  // or zero values give nothing.
  if (context_->duration > 0) return static_cast<double>(context_->duration) / AV_TIME_BASE;
  return std::nullopt;
}

void MediaInput::decode(int streamIndex, const AVCodec* codec, const std::function<bool(const AVFrame&)>& onFrame) {
  AVStream* stream = context_->streams[streamIndex];
  const std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    throw MediaUnreadable("the decoder cannot be set up");
  }
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw MediaUnreadable("the decoder cannot be opened");
  const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) throw MediaUnreadable("no memory for decoding");

  // Hands over every frame the decoder has; false when the caller is done.
  const auto drain = [&]() {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      const bool more = onFrame(*frame);
      // The frame is released right after the callback, so the callback must copy anything it
      // keeps.
      av_frame_unref(frame.get());
      if (!more) return false;
    }
    return true;
  };
  while (true) {
    deadline_.check();
    const int read = av_read_frame(context_, packet.get());
    // End of file or a read error both end the loop and lead to the flush below.
    if (read < 0) break;
    const bool ours = packet->stream_index == streamIndex;
    // Packets of other streams are only released.
    const int sent = ours ? avcodec_send_packet(decoder.get(), packet.get()) : 0;
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet: the decoder skips it
    // When the callback stops, decoding ends without flushing the decoder.
    if (ours && !drain()) return;
  }
  deadline_.check();
  // A null packet switches the decoder into draining, so frames it still buffers come out.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
}

}  // namespace velna::core
