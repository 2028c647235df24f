// Which kind of attachment a picked file becomes, from the type the picker
// gave and the file's name, and the small name rules that go with it.
#pragma once

#include <string>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

enum class SendAs { Detected, File };

// File when the user chose to send as files or the picture is SVG; Photo for
// "image/…" (or no type and a picture extension); Video for "video/…" (or no
// type and a video extension); File otherwise.
MediaKind pickedKind(std::string_view name, std::string_view mime, SendAs sendAs);

// The extension after the last dot of the name, lower-cased ("" when none).
std::string lowerExtension(std::string_view name);

// The name with its extension replaced by (or, without one, extended by)
// `extension`; `fallbackStem` names a picture that came without a name.
std::string withExtension(std::string_view name, std::string_view extension, std::string_view fallbackStem);

}  // namespace velna::core
