/*
 * Builds the content sent when a message is forwarded. Text and media take their body or caption
 * from the latest edit when one is given, and a new struct is filled so that fields not copied are
 * dropped. Locations are rebuilt without their last field, and contacts are copied whole. Every
 * other content type throws ContentError.
 */
#include "core/content/forwarding.h"

#include "core/content/validator.h"

namespace velna::core {

Content forwardedContent(const Content& original, const std::optional<EditState>& edit) {
  if (const auto* text = std::get_if<TextContent>(&original)) {
    TextContent forwarded;
    // The edit replaces both body and format. Reply and mention fields are not copied, so the
    // forward drops them.
    forwarded.body = edit ? edit->body : text->body;
    forwarded.format = edit ? edit->format : text->format;
    forwarded.forwarded = true;
    // The preview was made for the original body; it stays only if the
    // current body still holds its address.
    if (text->preview) forwarded.preview = validateLinkPreview(toJson(*text->preview), forwarded.body);
    return forwarded;
  }
  if (const auto* media = std::get_if<MediaContent>(&original)) {
    MediaContent forwarded;
    forwarded.media = media->media;
    forwarded.kind = media->kind;
    // With an edit, the caption becomes the edit body even when the original had none. The edit's
    // format is ignored for media.
    forwarded.caption = edit ? std::optional<std::string>(edit->body) : media->caption;
    forwarded.forwarded = true;
    return forwarded;
  }
  if (const auto* location = std::get_if<LocationContent>(&original)) {
    // The fourth field is cleared. The test shows a live_until value is not carried over.
    return LocationContent{location->lat, location->lng, location->title, std::nullopt};
  }
  if (const auto* contact = std::get_if<ContactContent>(&original)) return *contact;
  throw ContentError(std::string(kCannotForward));
}

}  // namespace velna::core
