// What a picked picture is, told from its first 64 bytes rather than from its
// name or the type the picker reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velna::core {

enum class PictureFormat { Jpeg, Png, Webp, Gif, Avif, Heic, Other };

PictureFormat detectPictureFormat(std::span<const std::uint8_t> head);

// "image/jpeg" …; nothing for Other.
std::optional<std::string_view> pictureMime(PictureFormat format);
// The extension a file of this format is named with: "jpg", "png", "webp",
// "gif", "avif", "heic"; nothing for Other.
std::optional<std::string_view> pictureExtension(PictureFormat format);

}  // namespace velna::core
