// Decoding HEIC and AVIF pictures with libheif, for when the imaging library
// cannot load one itself.
#pragma once

#include <cstdint>
#include <span>

#include <vips/vips8>

namespace velna::core {

// The primary picture, with the file's rotation and mirroring applied, as
// 8-bit RGB or RGBA. Raises PreparationFailed with the HEIC texts: no
// picture in the file, or a picture that cannot be decoded.
vips::VImage decodeHeif(std::span<const std::uint8_t> heif);

}  // namespace velna::core
