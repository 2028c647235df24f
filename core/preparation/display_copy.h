// Received HEIC and HEIF photos as the web view can draw them: the web
// engine has no decoder for them, so the viewer is handed a JPEG (quality
// 0.92, oriented, longer edge at most 4,096 pixels) made here instead.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velna::core {

inline constexpr int kDisplayLongestEdge = 4096;

// True for the types this applies to ("image/heic", "image/heif", any case,
// parameters ignored).
bool needsDisplayCopy(std::string_view mime);

// Blocking. Raises when the file holds no picture or one that cannot be
// decoded.
std::vector<std::uint8_t> heifDisplayJpeg(std::span<const std::uint8_t> heif);

}  // namespace velna::core
