/*
 * Derives a voice message's display name, duration and waveform. readVoiceFacts decodes the best
 * audio stream and feeds the first channel of each frame, as floats, into a PeakCollector while
 * counting samples. waveformBars then turns those peaks into bars. voiceMessageName maps a MIME
 * type to an extension through a small table, falling back to the subtype or webm. prepareVoice
 * combines both under a thirty-second deadline. When decoding fails or times out, it returns the
 * attachment with its name and type but without duration or waveform.
 */
#include "core/preparation/voice_preparation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/preparation/media_input.h"
#include "core/preparation/prepare_attachment.h"
#include "core/preparation/waveform.h"

namespace velna::core {
namespace {

constexpr std::chrono::seconds kVoiceBudget{30};
constexpr std::string_view kDefaultVoiceType = "audio/webm";

// The first channel's sample `i` of a decoded frame as a float in -1…1.
float firstChannelSample(const AVFrame& frame, int i) {
  // Planar formats keep each channel in its own plane, so plane 0 holds channel 0 contiguously.
  // Packed formats interleave the channels, so channel 0's sample i sits at i × channel count: in
  // packed stereo, sample 3 is element 6.
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int step = planar ? 1 : frame.ch_layout.nb_channels;
  const std::uint8_t* data = frame.extended_data[0];
  const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(step);
  // av_get_packed_sample_fmt maps each planar format to its packed twin, so one case serves both
  // layouts once the step is set.
  switch (av_get_packed_sample_fmt(format)) {
    // Unsigned 8-bit audio centres on 128: 0 maps to -1, 128 to 0 and 255 to about 0.99.
    case AV_SAMPLE_FMT_U8: return (static_cast<float>(data[at]) - 128.0F) / 128.0F;
    case AV_SAMPLE_FMT_S16: return static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[at]) / 32768.0F;
    case AV_SAMPLE_FMT_S32:
      return static_cast<float>(reinterpret_cast<const std::int32_t*>(data)[at]) / 2147483648.0F;
    case AV_SAMPLE_FMT_S64:
      // Divided in double by 2^63 before narrowing to float.
      return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int64_t*>(data)[at]) / 9.2233720368547758e18);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[at];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(data)[at]);
    // Any other sample format contributes silence rather than failing the recording.
    default: return 0;
  }
}

}  // namespace

VoiceFacts readVoiceFacts(const std::filesystem::path& recording, const Deadline& deadline) {
  MediaInput input(recording, deadline);
  const AVCodec* codec = nullptr;
  // av_find_best_stream also picks the decoder; a missing stream or decoder both count as no
  // decodable audio.
  const int index = av_find_best_stream(input.context(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (index < 0 || codec == nullptr) throw MediaUnreadable("no audio this can decode");
  PeakCollector peaks;
  std::uint64_t samples = 0;
  int rate = 0;
  input.decode(index, codec, [&](const AVFrame& frame) {
    // Frames with no samples, channels or rate are skipped without adding to the duration.
    if (frame.nb_samples <= 0 || frame.ch_layout.nb_channels <= 0 || frame.sample_rate <= 0) return true;
    // The duration uses the rate of the last usable frame for every sample.
    rate = frame.sample_rate;
    for (int i = 0; i < frame.nb_samples; ++i) peaks.add(firstChannelSample(frame, i));
    samples += static_cast<std::uint64_t>(frame.nb_samples);
    return true;
  });
  // rate stays 0 when no frame was usable, which also keeps the division below from dividing by
  // zero.
  if (rate == 0) throw MediaUnreadable("no audio decoded");
  VoiceFacts facts;
  // Rounded to tenths: 10 000 samples at 8000 Hz are 1.25 s; ×10 gives 12.5, which rounds to 13,
  // so the duration is 1.3.
  facts.duration = std::round(static_cast<double>(samples) / rate * 10) / 10;
  facts.waveform = waveformBars(peaks.peaks());
  return facts;
}

std::string voiceMessageName(std::string_view mime) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kExtensions = {{
      {"audio/mp4", "m4a"}, {"audio/mpeg", "mp3"}, {"audio/x-wav", "wav"},
      {"audio/wave", "wav"}, {"audio/aac", "aac"}, {"audio/x-m4a", "m4a"},
  }};
  // An empty type means the default webm. Parameters after ';' are cut, so
  // "audio/webm;codecs=opus" becomes "audio/webm".
  std::string_view type = mime.empty() ? kDefaultVoiceType : mime;
  type = type.substr(0, type.find(';'));
  std::string_view extension;
  // Only exact matches count, so "audio/wav" is not found here and takes the subtype path.
  for (const auto& [known, named] : kExtensions) {
    if (type == known) extension = named;
  }
  if (extension.empty()) {
    // Otherwise the subtype, when it is a plain word ("audio/ogg" → "ogg").
    const auto slash = type.find('/');
    extension = slash == std::string_view::npos ? std::string_view() : type.substr(slash + 1);
    // Only 1–8 lowercase letters or digits are accepted, which keeps '.', '/' and other characters
    // out of the name. "audio/../../x" gives "../../x" and falls back to webm.
    const bool plain = !extension.empty() && extension.size() <= 8 &&
                       std::all_of(extension.begin(), extension.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                       });
    if (!plain) extension = "webm";
  }
  std::string name = "Voice message.";
  name += extension;
  return name;
}

PreparedAttachment prepareVoice(const std::filesystem::path& input, const std::filesystem::path&, std::string mime) {
  PreparedAttachment result;
  result.kind = MediaKind::Voice;
  // Defaulted before naming so the name and the stored type agree.
  if (mime.empty()) mime = kDefaultVoiceType;
  result.meta.name = voiceMessageName(mime);
  result.meta.mime = std::move(mime);
  const Deadline deadline(kVoiceBudget);
  // The attachment is returned in any case; a failed or timed-out decode only leaves duration and
  // waveform unset.
  try {
    VoiceFacts facts = readVoiceFacts(input, deadline);
    result.meta.duration = facts.duration;
    result.meta.waveform = std::move(facts.waveform);
  } catch (const MediaUnreadable&) {
  } catch (const PreparationTimedOut&) {
  }
  return result;
}

}  // namespace velna::core
