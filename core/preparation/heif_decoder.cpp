/*
 * Decodes the primary picture of a HEIF byte buffer through libheif into a vips picture of 8-bit
 * interleaved RGB, or RGBA when the picture has alpha. The context, image handle and decoded image
 * are each held by a unique_ptr with a libheif release deleter, so every early throw through
 * unreadable() frees what was already allocated. The steps run in a fixed order: read the buffer,
 * check there is a top-level image, take the primary handle, decode, then hand the pixel plane on.
 */
#include "core/preparation/heif_decoder.h"

#include <memory>

#include <libheif/heif.h>

#include "core/preparation/picture_codec.h"
#include "core/preparation/preparation_failed.h"

namespace velna::core {
namespace {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

[[noreturn]] void unreadable() { throw PreparationFailed(preparation_texts::kHeicUnreadable); }

}  // namespace

vips::VImage decodeHeif(std::span<const std::uint8_t> heif) {
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) unreadable();
  // The context reads straight from the caller's span without copying it, so the span must outlive
  // the context, which it does because the context is freed on return.
  if (heif_context_read_from_memory_without_copy(context.get(), heif.data(), heif.size(), nullptr).code !=
      heif_error_Ok) {
    unreadable();
  }
  // A file with no top-level image gets its own text instead of the generic unreadable one.
  if (heif_context_get_number_of_top_level_images(context.get()) <= 0) {
    throw PreparationFailed(preparation_texts::kHeicEmpty);
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) unreadable();
  const std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* rawImage = nullptr;
  // The chroma requested here fixes the bytes per pixel, 4 with alpha and 3 without, and `bands`
  // below must match it.
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok) {
    unreadable();
  }
  const std::unique_ptr<heif_image, ImageFree> image(rawImage);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  const int bands = alpha ? 4 : 3;
  // Rows may be padded, so the stride can exceed width × bands but not fall short of it: 100 RGBA
  // pixels need a stride of at least 400 bytes.
  if (plane == nullptr || width <= 0 || height <= 0 || stride < width * bands) unreadable();
  return pictureFromPixels(plane, width, height, bands, static_cast<std::size_t>(stride));
}

}  // namespace velna::core
