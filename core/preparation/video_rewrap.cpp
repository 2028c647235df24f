/*
 * Copies the picture, sound and subtitle packets of a media file into a newly muxed file, without
 * copying container or stream metadata. rewrapWithoutMetadata opens the input under a ten-minute
 * deadline and calls rewrap. rewrap picks a muxer and creates one output stream per kept input
 * stream, carrying over the codec parameters and any display matrix. It then writes each packet of
 * a kept stream through the interleaving writer after rescaling its timestamps. A failure or
 * timeout during the copy removes the partial output file.
 */
#include "core/preparation/video_rewrap.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/preparation/media_input.h"

namespace velna::core {
namespace {

// Copying streams is bounded by the disk, not by decoding; the limit only
// stops a demuxer that never ends.
constexpr std::chrono::minutes kRewrapBudget{10};

// Closes the output's I/O handle only if avio_open set one, then frees the context. Held in a
// unique_ptr, so every early return in rewrap releases both.
struct OutputClose {
  void operator()(AVFormatContext* output) const {
    if (output->pb != nullptr) avio_closep(&output->pb);
    avformat_free_context(output);
  }
};
struct OutputPacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Data and attachment streams are dropped because only these three types pass.
bool copied(AVMediaType type) {
  return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

// A stream without a display matrix is not an error. False means only that the side data for the
// copy could not be allocated.
bool keepRotation(const AVStream* from, AVStream* to) {
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr) return true;
  std::uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
  if (copy == nullptr) return false;
  std::memcpy(copy, matrix, size);
  return true;
}

// The muxer the output's extension names, else the one of the input's own
// container ("matroska,webm" → matroska).
const AVOutputFormat* muxerFor(const MediaInput& input, const std::filesystem::path& path) {
  // With only a filename given, av_guess_format matches on its extension. A missing or unknown
  // extension gives null and falls through to the input's container.
  if (const AVOutputFormat* named = av_guess_format(nullptr, path.c_str(), nullptr)) return named;
  const std::string names = input.context()->iformat->name;
  // The demuxer name may list aliases: "matroska,webm" is cut at the comma to "matroska". With no
  // comma, find gives npos and substr keeps the whole name.
  return av_guess_format(names.substr(0, names.find(',')).c_str(), nullptr, nullptr);
}

bool rewrap(MediaInput& input, const std::filesystem::path& path, const Deadline& deadline) {
  const AVOutputFormat* muxer = muxerFor(input, path);
  AVFormatContext* raw = nullptr;
  if (muxer == nullptr || avformat_alloc_output_context2(&raw, muxer, nullptr, path.c_str()) < 0 || raw == nullptr) {
    return false;
  }
  const std::unique_ptr<AVFormatContext, OutputClose> output(raw);
  output->flags |= AVFMT_FLAG_BITEXACT;  // no encoder tag either
  // mapping[i] is input stream i's output index, or -1 when it is skipped. next counts the output
  // streams created so far.
  std::vector<int> mapping(input.context()->nb_streams, -1);
  int next = 0;
  for (unsigned i = 0; i < input.context()->nb_streams; ++i) {
    const AVStream* from = input.context()->streams[i];
    // Cover art arrives as a video stream with the attached-picture disposition and is left out.
    if (!copied(from->codecpar->codec_type) || (from->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
    AVStream* to = avformat_new_stream(output.get(), nullptr);
    if (to == nullptr || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0 || !keepRotation(from, to)) {
      return false;
    }
    // Drops the input container's codec tag so the muxer chooses one valid for its own container.
    to->codecpar->codec_tag = 0;
    // This time base is only a request that avformat_write_header may change, which is why packets
    // are later rescaled against output->streams.
    to->time_base = from->time_base;
    mapping[i] = next++;
  }
  // A file with no kept stream has nothing to write.
  if (next == 0) return false;
  if (avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(output.get(), nullptr) < 0) return false;
  const std::unique_ptr<AVPacket, OutputPacketFree> packet(av_packet_alloc());
  if (!packet) return false;
  while (av_read_frame(input.context(), packet.get()) >= 0) {
    deadline.check();
    const int index = packet->stream_index;
    // Packets of skipped streams, or with an index outside mapping, are released and ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= mapping.size() || mapping[index] < 0) {
      av_packet_unref(packet.get());
      continue;
    }
    av_packet_rescale_ts(packet.get(), input.context()->streams[index]->time_base,
                         output->streams[mapping[index]]->time_base);
    packet->stream_index = mapping[index];
    // The input byte offset means nothing in the new file.
    packet->pos = -1;
    const int written = av_interleaved_write_frame(output.get(), packet.get());
    // Unreferenced before the error check, so a failed write still releases the packet's data.
    av_packet_unref(packet.get());
    if (written < 0) return false;
  }
  return av_write_trailer(output.get()) == 0;
}

}  // namespace

Rewrap rewrapWithoutMetadata(const std::filesystem::path& input, const std::filesystem::path& output) {
  // One deadline covers both opening the input and copying it.
  const Deadline deadline(kRewrapBudget);
  std::optional<MediaInput> opened;
  try {
    opened.emplace(input, deadline);
  } catch (const MediaUnreadable&) {
    return Rewrap::NotMedia;
  } catch (const PreparationTimedOut&) {
    return Rewrap::Failed;
  }
  bool done = false;
  try {
    done = rewrap(*opened, output, deadline);
  } catch (const PreparationTimedOut&) {
  }
  if (!done) {
    std::error_code ignored;
    // The error_code overload does not throw, so an output that was never created is fine here.
    std::filesystem::remove(output, ignored);
    return Rewrap::Failed;
  }
  return Rewrap::Written;
}

}  // namespace velna::core
