// Location removal for MP4 and MOV files. Only the movie box ("moov") is
// read and edited; the file is copied around it, so a video of any size is
// never held in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/preparation/iso_boxes.h"

namespace velna::core {

// The largest movie box this edits.
inline constexpr std::uint64_t kMaxMovieBox = 64 * 1024 * 1024;

// Inside a movie box's contents: "©xyz" and "loci" boxes become zeroed
// "free" boxes, metadata keys naming a location or the direction faced are
// overwritten and their values zeroed, through trak, mdia, minf, udta, meta
// and ilst down to 12 levels. True when anything changed.
bool scrubMovieBox(std::span<std::uint8_t> contents);

enum class VideoLayout {
  NotHandled,  // not an MP4 or MOV file: sent as it is
  Handled,     // `movieBoxes` lists the boxes to scrub
  TooLarge,    // a movie box larger than kMaxMovieBox: its location cannot be removed
  Broken,      // the top-level boxes cannot be walked
};

struct TopLevelBoxes {
  VideoLayout layout = VideoLayout::NotHandled;
  std::vector<IsoBox> movieBoxes;
};

// Reads `length` bytes at `offset` into the span; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Walks the top-level boxes of a file of `size` bytes through `read`.
TopLevelBoxes walkTopLevelBoxes(std::uint64_t size, const ReadAt& read);

enum class VideoLocation {
  NotHandled,  // not an MP4 or MOV file
  Unchanged,   // nothing to remove
  Written,     // the cleaned copy is at the output path
  Failed,      // the location could not be removed
};

// Writes the cleaned copy of `input` to `output` when anything changed.
VideoLocation removeVideoLocation(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace velna::core
