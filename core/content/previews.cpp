/*
 * Derives two texts from a message: the one-line preview and the text search matches.
 * messagePreview settles deletion and missing content first, then dispatches on the content
 * alternative through contentPreview. searchText prefers the latest edit's body, renders link
 * addresses, and joins media captions, names and poll options with single spaces. Content kinds
 * without a case give an empty string in both.
 */
#include "core/content/previews.h"

#include "core/content/plain_text.h"

namespace velna::core {

namespace {

// Tries the caption, then the file name (for File media only), then the kind word. Empty strings
// are skipped at each step.
std::string mediaPreview(const MediaContent& media) {
  if (media.caption && !media.caption->empty()) return *media.caption;
  if (media.kind == MediaKind::File && media.media.name && !media.media.name->empty()) return *media.media.name;
  return std::string(mediaKindWord(media.kind));
}

std::string callPreview(const CallContent& call, bool sentByViewer) {
  // "Missed call" only when the viewer did not send the call message. The viewer's own missed call
  // shows its media word.
  if (call.event == CallEvent::Missed && !sentByViewer) return "Missed call";
  return call.media == CallMedia::Video ? "Video call" : "Voice call";
}

std::string contentPreview(const Content& content, const PreviewSubject& message) {
  if (const auto* text = std::get_if<TextContent>(&content)) {
    // Previews leave out link addresses, unlike search text.
    return bodyPlainText(text->body, text->format, message.mentions, false);
  }
  if (const auto* media = std::get_if<MediaContent>(&content)) return mediaPreview(*media);
  if (const auto* location = std::get_if<LocationContent>(&content)) {
    return location->liveUntil ? "Live location" : "Location";
  }
  if (const auto* contact = std::get_if<ContactContent>(&content)) return "Contact: " + contact->name;
  if (const auto* poll = std::get_if<PollContent>(&content)) return "Poll: " + poll->question;
  if (std::holds_alternative<VoteContent>(content)) return "Voted in a poll";
  if (const auto* answer = std::get_if<OstruneContent>(&content)) return answer->body;
  if (std::holds_alternative<NoticeContent>(content)) return "Asked Ostrune about this chat";
  if (std::holds_alternative<ImportedContent>(content)) return "Imported messages from WhatsApp";
  if (const auto* call = std::get_if<CallContent>(&content)) return callPreview(*call, message.sentByViewer);
  // Any other content alternative gets an empty preview.
  return "";
}

// Skips empty parts and puts single spaces between the rest, e.g. {"", "report.pdf"} gives
// "report.pdf".
std::string joinPresent(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += " ";
    out += part;
  }
  return out;
}

}  // namespace

std::string messagePreview(const PreviewSubject& message) {
  // Deletion is checked before content, so a deleted message still holding content shows as
  // deleted.
  if (message.deleted || message.problem == "deleted") return "Message deleted";
  if (message.content != nullptr) return contentPreview(*message.content, message);
  // The problem is consulted only when there is no content. Any value not named here, empty
  // included, means waiting.
  if (message.problem == "malformed") return "This message could not be shown";
  if (message.problem == "lost") return "Message can't be recovered";
  return "Waiting for this message";
}

std::string searchText(const SearchSubject& message) {
  if (message.deleted || message.content == nullptr) return "";
  // An edit replaces the original content entirely and is rendered in its own format.
  if (message.edited) return bodyPlainText(*message.edited, message.editedFormat, message.mentions, true);
  const Content& content = *message.content;
  if (const auto* text = std::get_if<TextContent>(&content)) {
    return bodyPlainText(text->body, text->format, message.mentions, true);
  }
  if (const auto* answer = std::get_if<OstruneContent>(&content)) return answer->body;
  if (const auto* media = std::get_if<MediaContent>(&content)) {
    // With no caption and no name the result is empty; the kind word is not used for search.
    return joinPresent({media->caption.value_or(""), media->media.name.value_or("")});
  }
  if (const auto* poll = std::get_if<PollContent>(&content)) {
    std::string out = poll->question;
    // Builds e.g. "Lunch? Pizza Soup". Empty options are skipped by joinPresent.
    for (const auto& option : poll->options) out = joinPresent({out, option});
    return out;
  }
  if (const auto* contact = std::get_if<ContactContent>(&content)) return contact->name;
  return "";
}

// File, and any value outside the listed cases, falls through to "File".
std::string_view mediaKindWord(MediaKind kind) {
  switch (kind) {
    case MediaKind::Photo:
      return "Photo";
    case MediaKind::Video:
      return "Video";
    case MediaKind::Voice:
      return "Voice message";
    case MediaKind::File:
      break;
  }
  return "File";
}

}  // namespace velna::core
