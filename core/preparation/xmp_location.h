// Blanking names out of XMP packets in place (with spaces, so the packet
// keeps its length and whatever holds it keeps its offsets).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velna::core {

enum class XmpEntries {
  Location,     // any element or attribute whose name contains ":GPS"
  MotionPhoto,  // the motion-photo and micro-video entries and their item directory
};

// Blanks every matching element (from its start tag to its end tag) and
// every matching attribute (name, value and quotes). Malformed markup never
// reads out of bounds; an element left open is blanked to the end.
void blankXmpEntries(std::span<std::uint8_t> xmp, XmpEntries entries);

}  // namespace velna::core
