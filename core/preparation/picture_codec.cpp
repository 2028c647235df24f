/*
 * Turns picture bytes into a Picture through libvips, and a Picture's pixels back into JPEG, WebP
 * or PNG. A decode runs in three steps. load opens the header, with libheif as a fallback for HEIC
 * and AVIF. described checks the pixel cap and sets the size and animation from the header alone.
 * displayed then orients, converts to sRGB and strips metadata, and decodes into memory.
 * decodeReduced shares described and displayed but decodes through a thumbnailer. Each public
 * function turns library errors into PictureUnreadable. The decoders and pictureFromPixels start
 * the library themselves.
 */
#include "core/preparation/picture_codec.h"

#include <algorithm>
#include <mutex>

#include "core/preparation/chunk_location.h"
#include "core/preparation/heif_decoder.h"
#include "core/preparation/jpeg_location.h"

namespace velna::core {
namespace {

using vips::VImage;

// Pictures larger than this are not decoded: a few bytes of a hostile file
// could otherwise ask for gigabytes of pixels.
constexpr double kMaxPixels = 200e6;
// These are the RGB values that encodeJpeg flattens transparent pixels onto.
const std::vector<double> kBackground = {248, 247, 243};

// The caller's reference to the blob passes to this function, which drops it once the bytes are
// copied; the caller must not unref it again.
std::vector<std::uint8_t> blobBytes(VipsBlob* blob) {
  const auto* data = static_cast<const std::uint8_t*>(VIPS_AREA(blob)->data);
  std::vector<std::uint8_t> bytes(data, data + VIPS_AREA(blob)->length);
  vips_area_unref(VIPS_AREA(blob));
  return bytes;
}

// 8-bit sRGB, keeping an alpha channel.
VImage toSrgb(VImage image) {
  // A profile is present only when the ICC metadata field exists; without one the pixels go
  // straight to the colourspace step.
  if (image.get_typeof(VIPS_META_ICC_NAME) != 0) {
    try {
      image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
    } catch (const vips::VError&) {
      // A broken profile: the pixels are taken as sRGB, as a browser would.
    }
  }
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB) image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  // For example, 16-bit sources leave here with one byte per band.
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  return image;
}

// The decoded pixels only: metadata blobs some loaders attach can point
// into memory the loader frees, and nothing of the file's metadata is sent.
VImage withoutMetadata(VImage image) {
  // The list is null-terminated and owned by the caller, so it is freed with g_strfreev after
  // every field is removed.
  gchar** fields = vips_image_get_fields(image.get_image());
  for (gchar** field = fields; field != nullptr && *field != nullptr; ++field) image.remove(*field);
  g_strfreev(fields);
  return image;
}

bool hasTransparency(const VImage& image) {
  // The last band is alpha; its minimum below 255 means at least one pixel is not fully opaque.
  // This reads every pixel.
  return image.has_alpha() && image.extract_band(image.bands() - 1).min() < 255;
}

bool hasSeveralFrames(const VImage& image) {
  return image.get_typeof("n-pages") != 0 && image.get_int("n-pages") > 1;
}

VImage load(std::span<const std::uint8_t> bytes, PictureFormat format) {
  try {
    // A damaged picture fails rather than being sent with grey or black
    // where its data broke off.
    return VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                   VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
  } catch (const vips::VError& error) {
    // The fallback applies only to HEIC and AVIF. Any other format fails with the imaging
    // library's text.
    if (format == PictureFormat::Heic || format == PictureFormat::Avif) return decodeHeif(bytes);
    throw PictureUnreadable(error.what());
  }
}

// What the header tells, with `image` still to be decoded.
Picture described(std::span<const std::uint8_t> bytes, PictureFormat format, const VImage& loaded) {
  // Checked from the header before any pixels are decoded. It is computed in double so that int
  // can't overflow: 20000 × 20000 = 400e6 is rejected.
  if (static_cast<double>(loaded.width()) * loaded.height() > kMaxPixels) throw PictureUnreadable("too many pixels");
  Picture picture;
  picture.animated = (format == PictureFormat::Png && isAnimatedPng(bytes)) ||
                     ((format == PictureFormat::Gif || format == PictureFormat::Webp) && hasSeveralFrames(loaded));
  // EXIF orientations 5–8 turn the picture a quarter turn. A JPEG stored as 4000×3000 with
  // orientation 6 is reported as 3000×4000.
  const bool turned = format == PictureFormat::Jpeg && jpegOrientation(bytes) >= 5;
  picture.width = turned ? loaded.height() : loaded.width();
  picture.height = turned ? loaded.width() : loaded.height();
  return picture;
}

// Upright, sRGB, without metadata, decoded now while the file's bytes are
// still there.
VImage displayed(VImage image, std::span<const std::uint8_t> bytes, PictureFormat format) {
  // Only a JPEG's orientation is read; every other format counts as 1, which leaves the pixels as
  // they are.
  const int orientation = format == PictureFormat::Jpeg ? jpegOrientation(bytes) : 1;
  image.remove(VIPS_META_ORIENTATION);
  return withoutMetadata(orient(toSrgb(image), orientation).copy_memory());
}

}  // namespace

void startImaging() {
  static std::once_flag started;
  // If the initialisation throws, the once_flag stays unset, so a later call tries again.
  std::call_once(started, [] {
    if (VIPS_INIT("velna") != 0) throw PictureUnreadable("the imaging library did not start");
    // Operations are not cached: every picture is new, and a cache would
    // keep earlier pictures' pixels alive.
    vips_cache_set_max(0);
  });
}

// described runs before displayed so that an oversized picture is refused before its pixels are
// decoded. Its PictureUnreadable is not a VError and passes out unchanged.
Picture decodePicture(std::span<const std::uint8_t> bytes, PictureFormat format) {
  startImaging();
  try {
    VImage loaded = load(bytes, format);
    Picture picture = described(bytes, format, loaded);
    picture.image = displayed(loaded, bytes, format);
    picture.transparent = hasTransparency(picture.image);
    return picture;
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

Picture decodeReduced(std::span<const std::uint8_t> bytes, PictureFormat format, int longest) {
  startImaging();
  VImage loaded;
  try {
    // This load is only used for the header that described needs. On failure the full decode gives
    // the whole picture, with reduced left false.
    loaded = VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                     VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR));
  } catch (const vips::VError&) {
    // Only the full decoder knows its way round (libheif, and its texts).
    return decodePicture(bytes, format);
  }
  try {
    Picture picture = described(bytes, format, loaded);
    // The blob only lends the bytes, which outlive the decoding below.
    VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
    VImage scaled;
    try {
      // A box of longest × longest with size DOWN caps the longer edge without enlarging.
      // no_rotate matters because displayed applies the JPEG orientation itself, and a second
      // rotation would turn the picture twice.
      scaled = VImage::thumbnail_buffer(blob, longest,
                                        VImage::option()
                                            ->set("height", longest)
                                            ->set("size", VIPS_SIZE_DOWN)
                                            ->set("no_rotate", true)
                                            ->set("option_string", "fail_on=error"));
      picture.image = displayed(scaled, bytes, format);
    } catch (...) {
      vips_area_unref(VIPS_AREA(blob));
      throw;
    }
    vips_area_unref(VIPS_AREA(blob));
    picture.transparent = hasTransparency(picture.image);
    picture.reduced = true;
    return picture;
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

VImage pictureFromPixels(const std::uint8_t* pixels, int width, int height, int bands, std::size_t stride) {
  startImaging();
  // The bytes per row, without padding. For example, width 3 with 4 bands gives a row of 12; a
  // stride of 16 leaves 4 bytes per row that are dropped.
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bands);
  std::vector<std::uint8_t> packed(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::copy_n(pixels + static_cast<std::size_t>(y) * stride, row,
                packed.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row));
  }
  // The library copies the packed buffer, so the image outlives the vector it was made from.
  VipsImage* image = vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, bands,
                                                     VIPS_FORMAT_UCHAR);
  if (image == nullptr) throw PictureUnreadable("the pixels cannot be taken");
  VImage picture(image);
  // The pixels are tagged as sRGB so that later colour steps don't convert them again.
  return picture.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage orient(const VImage& image, int orientation) {
  switch (orientation) {
    // The numbering follows EXIF orientation. Values 2 and 4 are mirrors, 3 is a half turn, 6 and
    // 8 are quarter turns, and 5 and 7 combine a quarter turn with a mirror.
    case 2: return image.flip(VIPS_DIRECTION_HORIZONTAL);
    case 3: return image.rot(VIPS_ANGLE_D180);
    case 4: return image.flip(VIPS_DIRECTION_VERTICAL);
    case 5: return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL);
    case 6: return image.rot(VIPS_ANGLE_D90);
    case 7: return image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_VERTICAL);
    case 8: return image.rot(VIPS_ANGLE_D270);
    // Orientation 1 and any value outside 2–8 leave the image unchanged.
    default: return image;
  }
}

VImage fitWithin(const VImage& image, int longest) {
  // For example, 800×600 with longest 1024 is returned as it is, while 4000×3000 becomes 1024×768.
  if (std::max(image.width(), image.height()) <= longest) return image;
  try {
    return image.thumbnail_image(longest, VImage::option()
                                              ->set("height", longest)
                                              ->set("size", VIPS_SIZE_DOWN)
                                              ->set("no_rotate", true));
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

std::vector<std::uint8_t> encodeJpeg(const VImage& image, int quality) {
  try {
    // JPEG has no alpha, so transparent pixels are flattened onto the background first; the cast
    // then brings the flattened result back to 8 bits.
    const VImage opaque = image.has_alpha() ? image.flatten(VImage::option()->set("background", kBackground)) : image;
    return blobBytes(opaque.cast(VIPS_FORMAT_UCHAR).jpegsave_buffer(
        VImage::option()->set("Q", quality)->set("strip", true)->set("optimize_coding", true)));
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

std::vector<std::uint8_t> encodeWebp(const VImage& image, int quality) {
  try {
    // WebP keeps the alpha channel, so no flattening is needed.
    return blobBytes(image.webpsave_buffer(VImage::option()->set("Q", quality)->set("strip", true)));
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

std::vector<std::uint8_t> encodePng(const VImage& image) {
  try {
    // Level 9 is the strongest zlib compression. The output is lossless whatever the level.
    return blobBytes(image.pngsave_buffer(VImage::option()->set("strip", true)->set("compression", 9)));
  } catch (const vips::VError& error) {
    throw PictureUnreadable(error.what());
  }
}

bool canEncodeWebp() {
  startImaging();
  // The save operation is looked up by name; 0 means this build of the library lacks it.
  return vips_type_find("VipsOperation", "webpsave_buffer") != 0;
}

}  // namespace velna::core
