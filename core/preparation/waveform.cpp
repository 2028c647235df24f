/*
 * Reduces decoded samples to peaks, and peaks to the forty bars a voice message displays.
 * PeakCollector keeps the loudest absolute level per block, merging pairs and doubling the block
 * whenever the list is full. waveformBars slices whatever peaks it gets into forty parts and
 * scales each slice's loudest against the overall loudest.
 */
#include "core/preparation/waveform.h"

#include <algorithm>
#include <cmath>

namespace velna::core {
namespace {

constexpr double kLowest = 4;
constexpr double kHighest = 100;

}  // namespace

void PeakCollector::add(float sample) {
  const float level = std::isfinite(sample) ? std::fabs(sample) : 0.0F;
  // filled_ 0 means the previous block is complete, so this sample opens a new entry.
  if (filled_ == 0) {
    if (peaks_.size() == kMaxPeaks) {
      // Halve the list: neighbouring blocks merge into one twice as long.
      for (std::size_t i = 0; i < kMaxPeaks / 2; ++i) peaks_[i] = std::max(peaks_[2 * i], peaks_[2 * i + 1]);
      peaks_.resize(kMaxPeaks / 2);
      block_ *= 2;
    }
    peaks_.push_back(level);
  } else {
    peaks_.back() = std::max(peaks_.back(), level);
  }
  // With block_ 4, samples 0–3 of a block share one entry, and the fifth opens the next.
  filled_ = (filled_ + 1) % block_;
}

std::vector<double> waveformBars(std::span<const float> peaks) {
  std::vector<double> loudest(kWaveformBars, 0);
  for (std::size_t bar = 0; bar < kWaveformBars; ++bar) {
    // Integer slicing: 80 peaks give bar b the range [2b, 2b+2). With fewer peaks than bars some
    // slices are empty and stay 0.
    const std::size_t begin = bar * peaks.size() / kWaveformBars;
    const std::size_t end = (bar + 1) * peaks.size() / kWaveformBars;
    for (std::size_t i = begin; i < end; ++i) loudest[bar] = std::max<double>(loudest[bar], std::fabs(peaks[i]));
  }
  const double top = *std::max_element(loudest.begin(), loudest.end());
  std::vector<double> bars(kWaveformBars, kLowest);
  // Also avoids dividing by a zero top.
  if (top <= 0) return bars;
  for (std::size_t bar = 0; bar < kWaveformBars; ++bar) {
    bars[bar] = std::max(kLowest, std::round(loudest[bar] / top * kHighest));
  }
  return bars;
}

}  // namespace velna::core
