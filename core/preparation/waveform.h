// The bars a voice message shows: 40 of them, each the loudest sample of its
// slice of the recording, scaled so the loudest bar is 100 and none is
// below 4.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velna::core {

inline constexpr std::size_t kWaveformBars = 40;

// Collects the loudest absolute sample per block of samples, doubling the
// block when the list grows long, so an hour of audio needs little memory
// and a short clip keeps every sample.
class PeakCollector {
 public:
  void add(float sample);
  std::span<const float> peaks() const { return peaks_; }

 private:
  static constexpr std::size_t kMaxPeaks = 1 << 20;

  std::vector<float> peaks_;
  std::size_t block_ = 1;
  std::size_t filled_ = 0;  // samples in the open block
};

// From the collected peaks (in order); silence or nothing gives 40 bars of 4.
std::vector<double> waveformBars(std::span<const float> peaks);

}  // namespace velna::core
