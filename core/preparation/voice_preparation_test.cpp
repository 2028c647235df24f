/*
 * Tests the waveform bar computation, the peak collector and voice preparation. Table cases check
 * waveformBars against hand-built peak lists. A long run checks that PeakCollector keeps the
 * extremes through repeated halving. The remaining tests write WAV files into a temporary folder
 * with the fixture helpers, then check the name, type, duration and waveform that prepareVoice and
 * readVoiceFacts produce.
 */
#include "core/preparation/voice_preparation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/preparation/preparation_fixtures.h"
#include "core/preparation/prepare_attachment.h"
#include "core/preparation/waveform.h"

namespace velna::core {
namespace {

using testing::TempFolder;

// Forty bars at the floor of 4: the result for silence or for no peaks at all.
const std::vector<double> kFlat(kWaveformBars, 4);

TEST(Waveform, BarsFromPeaks) {
  struct Case {
    const char* name;
    std::vector<float> peaks;
    std::vector<double> bars;
  };
  // Two peaks a bar, the louder one first or second: 20, 40 … 100 % in turn.
  std::vector<float> steps;
  std::vector<double> stepBars;
  // Bar b gets the level (b mod 5 + 1)/5 once and a quarter of it once, in alternating order. With
  // 80 peaks each bar covers exactly two, and the top is 1.0, so bar 0 → 20, bar 4 → 100, bar 5 →
  // 20.
  for (std::size_t bar = 0; bar < kWaveformBars; ++bar) {
    const float level = static_cast<float>(bar % 5 + 1) / 5.0F;
    steps.push_back(bar % 2 == 0 ? level : level / 4);
    steps.push_back(bar % 2 == 0 ? level / 4 : level);
    stepBars.push_back(static_cast<double>(bar % 5 + 1) * 20);
  }
  std::vector<double> oneLoud = kFlat;
  oneLoud[20] = 100;
  // 400 peaks give 10 per bar, so index 205 lands in bar 20. Its absolute 0.5 is the top; 0.001 /
  // 0.5 × 100 = 0.2 rounds to 0 and is raised to 4.
  std::vector<float> middle(400, 0.001F);
  middle[205] = -0.5F;
  // With 3 peaks, bar b covers [3b/40, 3(b+1)/40). Only bar 26 holds index 1 (1.0 → 100) and only
  // bar 39 holds index 2 (0.5 → 50); the other slices are empty or silent.
  std::vector<double> threeBars = kFlat;
  threeBars[26] = 100;
  threeBars[39] = 50;
  const std::vector<Case> cases = {
      {"nothing", {}, kFlat},
      {"silence", std::vector<float>(1000, 0.0F), kFlat},
      {"two peaks a bar", steps, stepBars},
      {"one loud sample, the rest near silence", middle, oneLoud},
      {"fewer samples than bars", {0.0F, 1.0F, 0.5F}, threeBars},
  };
  for (const Case& c : cases) EXPECT_EQ(waveformBars(c.peaks), c.bars) << c.name;
}

TEST(Waveform, PeakCollectorKeepsTheLoudestOfLongRecordings) {
  PeakCollector collector;
  // The list reaches 2^20 one-sample entries, halves to blocks of 2, fills again after 2^20 more
  // samples, then halves to blocks of 4.
  const std::size_t total = (std::size_t{1} << 20) * 3 + 17;  // past two halvings
  for (std::size_t i = 0; i < total; ++i) collector.add(i == total - 1 ? -0.75F : (i == 1 ? 0.5F : 0.01F));
  const std::span<const float> peaks = collector.peaks();
  EXPECT_LE(peaks.size(), std::size_t{1} << 20);
  // Sample 1 (0.5) survives the merges in the first entry. The last sample is the first of a new
  // block of 4 and is stored as its absolute 0.75.
  EXPECT_FLOAT_EQ(peaks.front(), 0.5F);
  EXPECT_FLOAT_EQ(peaks.back(), 0.75F);
  const std::vector<double> bars = waveformBars(peaks);
  // The top is 0.75, so the first bar is 0.5 / 0.75 × 100 = 66.7, rounded to 67.
  EXPECT_EQ(bars.front(), 67);
  EXPECT_EQ(bars.back(), 100);
}

TEST(Waveform, NotANumberCountsAsSilence) {
  PeakCollector collector;
  // A NaN counts as level 0; with blocks of one sample each value gets its own entry.
  collector.add(std::nanf(""));
  collector.add(0.25F);
  EXPECT_FLOAT_EQ(collector.peaks()[0], 0.0F);
  EXPECT_FLOAT_EQ(collector.peaks()[1], 0.25F);
}

TEST(VoicePreparation, NamedFromTheRecordingsType) {
  struct Case {
    const char* mime;
    const char* name;
  };
  const Case cases[] = {
      {"", "Voice message.webm"},
      {"audio/webm;codecs=opus", "Voice message.webm"},
      {"audio/ogg", "Voice message.ogg"},
      {"audio/mp4", "Voice message.m4a"},
      {"audio/mpeg", "Voice message.mp3"},
      {"audio/wav", "Voice message.wav"},
      {"audio/x-wav", "Voice message.wav"},
      {"audio", "Voice message.webm"},
      {"audio/../../x", "Voice message.webm"},
  };
  for (const Case& c : cases) EXPECT_EQ(voiceMessageName(c.mime), c.name) << c.mime;
}

TEST(VoicePreparation, SilenceHasFortyBarsOfFour) {
  const TempFolder folder;
  // 8000 × 5 / 4 = 10 000 zero samples; the expected 1.3 s is 1.25 s rounded to tenths.
  testing::writeBytes(folder / "quiet.wav", testing::wav(std::vector<std::int16_t>(8000 * 5 / 4, 0)));
  const PreparedAttachment prepared = prepareVoice(folder / "quiet.wav", folder / "work", "audio/wav");
  EXPECT_EQ(prepared.kind, MediaKind::Voice);
  EXPECT_EQ(prepared.meta.name, "Voice message.wav");
  EXPECT_EQ(prepared.meta.mime, "audio/wav");
  EXPECT_EQ(prepared.meta.duration, 1.3);
  EXPECT_EQ(prepared.meta.waveform, kFlat);
  // prepareVoice writes no prepared copy, so output stays empty.
  EXPECT_FALSE(prepared.output);
}

TEST(VoicePreparation, TheWaveformFollowsTheFirstChannel) {
  const TempFolder folder;
  // Two seconds: silent, then a tone at half scale.
  std::vector<std::int16_t> samples(16000, 0);
  for (std::size_t i = 8000; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(16384 * std::sin(static_cast<double>(i) * 0.3));
  }
  testing::writeBytes(folder / "tone.wav", testing::wav(samples));
  const VoiceFacts facts = readVoiceFacts(folder / "tone.wav", Deadline(std::chrono::seconds(10)));
  EXPECT_EQ(facts.duration, 2.0);
  ASSERT_EQ(facts.waveform.size(), kWaveformBars);
  for (std::size_t bar = 0; bar < 20; ++bar) EXPECT_EQ(facts.waveform[bar], 4) << bar;
  for (std::size_t bar = 20; bar < 40; ++bar) EXPECT_GE(facts.waveform[bar], 99) << bar;
}

TEST(VoicePreparation, AnUndecodableRecordingGoesWithoutFacts) {
  const TempFolder folder;
  testing::writeBytes(folder / "voice", testing::bytesOf("not audio"));
  // The empty type defaults to audio/webm. The bytes decode to nothing, so duration and waveform
  // stay unset.
  const PreparedAttachment prepared = prepareVoice(folder / "voice", folder / "work", "");
  EXPECT_EQ(prepared.kind, MediaKind::Voice);
  EXPECT_EQ(prepared.meta.mime, "audio/webm");
  EXPECT_EQ(prepared.meta.name, "Voice message.webm");
  EXPECT_FALSE(prepared.meta.duration);
  EXPECT_FALSE(prepared.meta.waveform);
}

}  // namespace
}  // namespace velna::core
