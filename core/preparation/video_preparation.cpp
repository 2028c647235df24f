/*
 * Reads a video's displayed size, duration and a poster frame with the FFmpeg libraries, and
 * builds a video attachment from them. prepareVideo first calls cleanVideo, which may return a
 * cleaned copy. It then reads the facts from that copy, or from the input, under an 8-second
 * Deadline. readVideoFacts picks the best video stream and swaps width and height for a quarter
 * turn taken from the display matrix. frameAt seeks near the poster time and converts the frame
 * reached through swscale to RGB and then to a vips image.
 */
#include "core/preparation/video_preparation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "core/preparation/inline_images.h"
#include "core/preparation/media_input.h"
#include "core/preparation/picture_codec.h"
#include "core/preparation/video_cleaning.h"

namespace velna::core {
namespace {

// Budget shared by readVideoFacts and the thumbnail. A timeout drops the facts, not the video.
constexpr std::chrono::milliseconds kVideoBudget{8000};
// Poster time in seconds, lowered to half the duration for shorter clips.
constexpr double kPosterTime = 0.1;

// Deleter that frees the scaler on every exit, throws included.
struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// Rounds to one decimal, so 1.26 gives 1.3.
double tenths(double seconds) { return std::round(seconds * 10) / 10; }

// The clockwise turn (0, 90, 180 or 270) that shows the stream upright.
int uprightTurn(const AVStream* stream) {
  // av_display_rotation_get gives a counter-clockwise angle, which is negated to clockwise. For
  // example, -90 gives lround(1) * 90 = 90, and 180 gives -180, which the double modulo brings to
  // 180.
  std::size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A missing matrix, or one shorter than nine 32-bit values, counts as upright.
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  // NaN means no angle can be read, so the stream counts as upright.
  if (std::isnan(counterClockwise)) return 0;
  const long turn = std::lround(-counterClockwise / 90.0) * 90;
  return static_cast<int>(((turn % 360) + 360) % 360);
}

// Applies the clockwise turn from uprightTurn. Any other value leaves the image as it is.
vips::VImage turned(const vips::VImage& image, int turn) {
  switch (turn) {
    case 90: return image.rot(VIPS_ANGLE_D90);
    case 180: return image.rot(VIPS_ANGLE_D180);
    case 270: return image.rot(VIPS_ANGLE_D270);
    default: return image;
  }
}

// Converts a frame of any pixel format to packed 8-bit RGB at the same size. Rows are tightly
// packed at width * 3 bytes and passed to pictureFromPixels.
vips::VImage frameToPicture(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) throw MediaUnreadable("an empty frame");
  const std::unique_ptr<SwsContext, ScalerFree> scaler(
      sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                     AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) throw MediaUnreadable("the frame cannot be converted");
  const int stride = frame.width * 3;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame.height));
  std::uint8_t* planes[1] = {rgb.data()};
  const int strides[1] = {stride};
  // sws_scale returns the rows it wrote, and anything short of the full height fails.
  if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height) {
    throw MediaUnreadable("the frame cannot be converted");
  }
  return pictureFromPixels(rgb.data(), frame.width, frame.height, 3, static_cast<std::size_t>(stride));
}

// The first frame at or after `seconds`, or the last one when the stream
// ends before it; nothing when no frame decodes.
std::optional<vips::VImage> frameAt(MediaInput& input, int index, const AVCodec* codec, double seconds) {
  // Seeks back to a point at or before the target, then decodes forward until a frame's time
  // reaches seconds.
  AVStream* stream = input.context()->streams[index];
  const double base = av_q2d(stream->time_base);
  // Times count from the stream's first timestamp, which need not be 0.
  // Worked in doubles: a damaged file's numbers may be anywhere.
  const double start = stream->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(stream->start_time);
  const double target = start + seconds / base;
  // No seek for time 0, a zero base, or a target that cannot fit in int64: 9e18 stays under its
  // maximum of about 9.22e18.
  if (seconds > 0 && base > 0 && std::isfinite(target) && std::fabs(target) < 9e18) {
    av_seek_frame(input.context(), index, static_cast<std::int64_t>(target), AVSEEK_FLAG_BACKWARD);
  }
  std::optional<vips::VImage> picture;
  input.decode(index, codec, [&](const AVFrame& frame) {
    const std::int64_t pts = frame.best_effort_timestamp;
    // 1 ms of slack absorbs rounding. A frame without a timestamp counts as reached.
    const bool reached = pts == AV_NOPTS_VALUE || (static_cast<double>(pts) - start) * base >= seconds - 1e-3;
    try {
      // Converts the first frame decoded and the reached one, and skips the frames in between.
      if (reached || !picture) picture = frameToPicture(frame);
    } catch (const MediaUnreadable&) {
      // A frame that cannot be converted does not stop decoding; returning true asks for the next
      // frame.
      return true;
    } catch (const PictureUnreadable&) {
      return true;
    }
    // Stops once the reached frame is converted.
    return !reached;
  });
  return picture;
}

}  // namespace

VideoFacts readVideoFacts(const std::filesystem::path& video, const Deadline& deadline) {
  MediaInput input(video, deadline);
  const AVCodec* codec = nullptr;
  // Also sets codec to a decoder for the stream when one exists.
  const int index = av_find_best_stream(input.context(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  const AVStream* stream = index >= 0 ? input.context()->streams[index] : nullptr;
  // An attached picture, or a stream without dimensions, counts as no picture.
  if (stream == nullptr || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 ||
      stream->codecpar->width <= 0 || stream->codecpar->height <= 0) {
    throw PreparationFailed(preparation_texts::kNoPicture);
  }
  VideoFacts facts;
  const int turn = uprightTurn(stream);
  // For 90 or 270 the stored sizes swap, so a 64×48 stream turned 90 reports 48×64.
  const bool sideways = turn == 90 || turn == 270;
  facts.width = sideways ? stream->codecpar->height : stream->codecpar->width;
  facts.height = sideways ? stream->codecpar->width : stream->codecpar->height;
  if (const std::optional<double> duration = input.duration()) facts.duration = tenths(*duration);
  // Without a decoder there is no poster, only size and duration.
  if (codec == nullptr) return facts;
  // The poster is at 0.1 s, or at half the duration when that is shorter: a 0.1 s clip gets 0.05,
  // and an unknown duration gives 0.
  const double at = std::min(kPosterTime, input.duration().value_or(0) / 2);
  try {
    if (std::optional<vips::VImage> frame = frameAt(input, index, codec, at)) facts.poster = turned(*frame, turn);
  } catch (const MediaUnreadable&) {
    // No poster: the rest still describes the video.
  }
  return facts;
}

PreparedAttachment prepareVideo(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                std::string_view name, std::string_view mime) {
  PreparedAttachment result;
  result.kind = MediaKind::Video;
  // An empty mime becomes video/mp4.
  result.meta.mime = mime.empty() ? "video/mp4" : std::string(mime);
  if (!name.empty()) result.meta.name = std::string(name);

  // Outside the try, so cleanVideo's exceptions reach the caller.
  result.output = cleanVideo(input, workDir, name, result.meta.mime);
  // Facts come from the cleaned copy when there is one.
  const std::filesystem::path source = result.output.value_or(input);
  const Deadline deadline(kVideoBudget);
  try {
    VideoFacts facts = readVideoFacts(source, deadline);
    result.meta.width = facts.width;
    result.meta.height = facts.height;
    result.meta.duration = facts.duration;
    if (facts.poster) {
      result.meta.thumbnail = thumbnailAddress(*facts.poster, deadline);
      result.meta.placeholder = placeholderAddress(*facts.poster);
    }
  } catch (const PreparationFailed&) {
    // A file without a picture is refused, and its cleaned copy is removed before rethrowing.
    if (result.output) std::filesystem::remove(*result.output);
    throw;
  } catch (const MediaUnreadable&) {
  } catch (const PictureUnreadable&) {
  } catch (const PreparationTimedOut&) {
  }
  return result;
}

}  // namespace velna::core
