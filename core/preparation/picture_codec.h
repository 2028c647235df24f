// Decoding and encoding pictures with libvips: what photos, video posters
// and document thumbnails share.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include <vips/vips8>

#include "core/preparation/picture_format.h"

namespace velna::core {

// A picture that could not be decoded or encoded.
class PictureUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Picture {
  vips::VImage image;  // as displayed: oriented, 8-bit sRGB, with alpha when it has any
  int width = 0;
  int height = 0;
  bool transparent = false;  // an alpha channel with at least one pixel not opaque
  bool animated = false;
  // `image` was decoded at a reduced scale: width and height are still the
  // full picture's, and `transparent` is only as good as the reduced pixels.
  bool reduced = false;
};

// Starts the imaging library once for the process.
void startImaging();

// Decodes the first frame of a picture. HEIC and AVIF go through libheif
// when the imaging library cannot load them (and raise its texts when that
// fails too); anything else raises PictureUnreadable.
Picture decodePicture(std::span<const std::uint8_t> bytes, PictureFormat format);

// The same picture with `image` at most `longest` pixels on its longer edge,
// decoded at that scale where the format allows (a JPEG's reduced DCT, a
// HEIC's own thumbnail when large enough): for previews only.
Picture decodeReduced(std::span<const std::uint8_t> bytes, PictureFormat format, int longest);

// A picture from rows of 8-bit RGB (3 bands) or RGBA (4 bands) pixels.
vips::VImage pictureFromPixels(const std::uint8_t* pixels, int width, int height, int bands, std::size_t stride);

// Turns an image stored with EXIF orientation `orientation` (1–8) upright.
vips::VImage orient(const vips::VImage& image, int orientation);

// Scaled down (never up) so that its longer edge is at most `longest`.
vips::VImage fitWithin(const vips::VImage& image, int longest);

// Encoders; none carries metadata. JPEG puts transparent pixels on the
// background colour #F8F7F3. Qualities are 1–100.
std::vector<std::uint8_t> encodeJpeg(const vips::VImage& image, int quality);
std::vector<std::uint8_t> encodeWebp(const vips::VImage& image, int quality);
std::vector<std::uint8_t> encodePng(const vips::VImage& image);
bool canEncodeWebp();

}  // namespace velna::core
