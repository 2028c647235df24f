/*
 * Writes validated content back to its JSON wire form. toJson on Content dispatches on the
 * variant's alternative to one writer per kind. Each writer emits its fixed fields and then any
 * optional fields that are set through put, which routes doubles through number so whole values
 * come out as integers. Nested parts (media descriptors, link previews, albums, imported messages)
 * have their own public toJson overloads, which the writers reuse.
 */
#include "core/content/content.h"

#include <cmath>
#include <type_traits>

namespace velna::core {

namespace {

using nlohmann::json;

// Whole numbers go out as JSON integers, so a size read as 1024 is written
// back as 1024 and not as 1024.0.
json number(double value) {
  // 2^53 is the largest magnitude up to which every integer is exact as a double, and it keeps the
  // int64 cast in range. Fractions, larger values and infinities stay doubles; NaN fails the
  // equality and stays a double too.
  if (std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// An empty optional writes nothing, so an absent field stays absent instead of appearing as null.
template <typename T>
void put(json& out, const char* name, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<T, double>) {
    out[name] = number(*value);
  } else {
    out[name] = *value;
  }
}

void putFormat(json& out, TextFormat format) {
  // Plain text writes no format field; only Markdown is marked, as "md".
  if (format == TextFormat::Markdown) out["format"] = "md";
}

std::string_view docKindName(DocKind kind) {
  switch (kind) {
    case DocKind::Pdf:
      return "pdf";
    case DocKind::Docx:
      return "docx";
    case DocKind::Pptx:
      return "pptx";
  }
  // Reached only for a value outside the enumerators; it falls back to pdf, as callEventName falls
  // back to started.
  return "pdf";
}

std::string_view callEventName(CallEvent event) {
  switch (event) {
    case CallEvent::Started:
      return "started";
    case CallEvent::Ended:
      return "ended";
    case CallEvent::Missed:
      return "missed";
  }
  return "started";
}

json textJson(const TextContent& text) {
  json out = {{"type", "text"}, {"body", text.body}};
  putFormat(out, text.format);
  put(out, "reply_to", text.replyTo);
  put(out, "mentions", text.mentions);
  // The reference always has chat_id. label and source appear only when set, and source is an
  // object of chat and name.
  if (text.ostrune) {
    json ref = {{"chat_id", text.ostrune->chatId}};
    put(ref, "label", text.ostrune->label);
    if (text.ostrune->source) ref["source"] = {{"chat", text.ostrune->source->chat}, {"name", text.ostrune->source->name}};
    out["ostrune"] = std::move(ref);
  }
  if (text.workflow) {
    out["workflow"] = {{"id", text.workflow->id},
                       {"name", text.workflow->name},
                       {"kind", text.workflow->kind == WorkflowKind::Welcome ? "welcome" : "recurring"}};
  }
  put(out, "forwarded", text.forwarded);
  if (text.preview) out["preview"] = toJson(*text.preview);
  return out;
}

json ostruneJson(const OstruneContent& answer) {
  json out = {{"type", "ostrune"}, {"body", answer.body}, {"chat_id", answer.chatId}};
  put(out, "references", answer.references);
  // Each artifact always has name and url. Its size goes through number, so 2048.0 is written as
  // 2048.
  if (answer.artifacts) {
    json list = json::array();
    for (const auto& artifact : *answer.artifacts) {
      json entry = {{"name", artifact.name}, {"url", artifact.url}};
      put(entry, "size", artifact.size);
      put(entry, "contentType", artifact.contentType);
      list.push_back(std::move(entry));
    }
    out["artifacts"] = std::move(list);
  }
  put(out, "tools", answer.tools);
  return out;
}

json mediaJson(const MediaContent& media) {
  json out = {{"type", "media"}, {"media", toJson(media.media)}, {"kind", mediaKindName(media.kind)}};
  put(out, "caption", media.caption);
  put(out, "reply_to", media.replyTo);
  put(out, "forwarded", media.forwarded);
  if (media.album) out["album"] = toJson(*media.album);
  put(out, "mentions", media.mentions);
  put(out, "transcript", media.transcript);
  return out;
}

json importedJson(const ImportedContent& imported) {
  json messages = json::array();
  for (const auto& message : imported.messages) messages.push_back(toJson(message));
  // The source field is the same fixed string for every import, and the messages keep their input
  // order.
  return {{"type", "imported"}, {"source", "whatsapp"}, {"import_id", imported.importId}, {"messages", std::move(messages)}};
}

json locationJson(const LocationContent& location) {
  // Coordinates go through number, so a latitude of 52.0 is written as 52 while 52.5 stays
  // fractional.
  json out = {{"type", "location"}, {"lat", number(location.lat)}, {"lng", number(location.lng)}};
  put(out, "title", location.title);
  put(out, "live_until", location.liveUntil);
  return out;
}

json pollJson(const PollContent& poll) {
  json out = {{"type", "poll"}, {"question", poll.question}, {"options", poll.options}};
  put(out, "multiple", poll.multiple);
  return out;
}

json reactionJson(const ReactionContent& reaction) {
  json out = {{"type", "reaction"}, {"key", reaction.key}};
  put(out, "remove", reaction.remove);
  return out;
}

json editJson(const EditContent& edit) {
  json out = {{"type", "edit"}, {"body", edit.body}};
  putFormat(out, edit.format);
  put(out, "mentions", edit.mentions);
  return out;
}

json callJson(const CallContent& call) {
  json out = {{"type", "call"},
              {"call_id", call.callId},
              {"media", call.media == CallMedia::Video ? "video" : "voice"},
              {"event", callEventName(call.event)}};
  put(out, "duration", call.duration);
  put(out, "key", call.key);
  return out;
}

}  // namespace

std::string_view contentType(const Content& content) {
  // Entries follow the order of Content's alternatives, since index() picks the name. The
  // static_assert catches a count mismatch but not a reordering, so both lists must change
  // together.
  static constexpr std::string_view kTypes[] = {"text",     "ostrune", "ostrune_title", "notice", "media",
                                                "imported", "location", "contact",      "poll",   "vote",
                                                "reaction", "edit",     "call"};
  static_assert(std::size(kTypes) == std::variant_size_v<Content>);
  return kTypes[content.index()];
}

std::string_view mediaKindName(MediaKind kind) {
  switch (kind) {
    case MediaKind::Photo:
      return "photo";
    case MediaKind::Video:
      return "video";
    case MediaKind::File:
      return "file";
    case MediaKind::Voice:
      return "voice";
  }
  return "file";
}

// Compares against the same names mediaKindName writes, so the two stay inverse. The match is
// case-sensitive, and unknown names give nullopt.
std::optional<MediaKind> parseMediaKind(std::string_view name) {
  for (auto kind : {MediaKind::Photo, MediaKind::Video, MediaKind::File, MediaKind::Voice}) {
    if (mediaKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// The six core fields are always written, even when empty. size goes through number, and so does
// every waveform sample.
json toJson(const MediaDescriptor& media) {
  json out = {{"key", media.key},   {"file_key", media.fileKey}, {"iv", media.iv},
              {"sha256", media.sha256}, {"mime", media.mime},  {"size", number(media.size)}};
  put(out, "name", media.name);
  put(out, "width", media.width);
  put(out, "height", media.height);
  put(out, "duration", media.duration);
  if (media.waveform) {
    json wave = json::array();
    for (double sample : *media.waveform) wave.push_back(number(sample));
    out["waveform"] = std::move(wave);
  }
  put(out, "thumbnail", media.thumbnail);
  put(out, "placeholder", media.placeholder);
  // note is written only when true, never as false.
  if (media.note) out["note"] = true;
  put(out, "version", media.version);
  put(out, "chunk_size", media.chunkSize);
  if (media.doc) {
    json doc = {{"kind", docKindName(media.doc->kind)}};
    put(doc, "pages", media.doc->pages);
    put(doc, "title", media.doc->title);
    out["doc"] = std::move(doc);
  }
  return out;
}

json toJson(const LinkPreview& preview) {
  json out = {{"url", preview.url}};
  put(out, "title", preview.title);
  put(out, "description", preview.description);
  put(out, "site_name", preview.siteName);
  put(out, "image", preview.image);
  put(out, "image_width", preview.imageWidth);
  put(out, "image_height", preview.imageHeight);
  // The video flag becomes kind "video"; any other preview has no kind field.
  if (preview.video) out["kind"] = "video";
  return out;
}

json toJson(const Album& album) { return {{"id", album.id}, {"index", album.index}, {"count", album.count}}; }

json toJson(const ImportedMessage& message) {
  json out = {{"id", message.id}, {"original_time", message.originalTime}};
  // Unlike other optionals, an unknown original sender is written as an explicit null, so the key
  // is always present.
  out["original_sender"] = message.originalSender ? json(*message.originalSender) : json(nullptr);
  put(out, "sender_id", message.senderId);
  put(out, "body", message.body);
  if (message.media) out["media"] = toJson(*message.media);
  if (message.mediaKind) out["media_kind"] = mediaKindName(*message.mediaKind);
  put(out, "omitted", message.omitted);
  put(out, "deleted", message.deleted);
  put(out, "edited", message.edited);
  put(out, "system", message.system);
  return out;
}

// std::visit picks the writer from the stored alternative. The final else serves CallContent, the
// one alternative not named above, so a new alternative in Content needs its own branch here.
json toJson(const Content& content) {
  return std::visit(
      [](const auto& value) -> json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, TextContent>) {
          return textJson(value);
        } else if constexpr (std::is_same_v<T, OstruneContent>) {
          return ostruneJson(value);
        } else if constexpr (std::is_same_v<T, OstruneTitleContent>) {
          return {{"type", "ostrune_title"}, {"conversation", value.conversation}, {"title", value.title}};
        } else if constexpr (std::is_same_v<T, NoticeContent>) {
          // NoticeContent has no fields, so its wire form never varies.
          return {{"type", "notice"}, {"event", "ostrune_asked"}};
        } else if constexpr (std::is_same_v<T, MediaContent>) {
          return mediaJson(value);
        } else if constexpr (std::is_same_v<T, ImportedContent>) {
          return importedJson(value);
        } else if constexpr (std::is_same_v<T, LocationContent>) {
          return locationJson(value);
        } else if constexpr (std::is_same_v<T, ContactContent>) {
          return {{"type", "contact"}, {"user_id", value.userId}, {"name", value.name}};
        } else if constexpr (std::is_same_v<T, PollContent>) {
          return pollJson(value);
        } else if constexpr (std::is_same_v<T, VoteContent>) {
          return {{"type", "vote"}, {"poll_id", value.pollId}, {"options", value.options}};
        } else if constexpr (std::is_same_v<T, ReactionContent>) {
          return reactionJson(value);
        } else if constexpr (std::is_same_v<T, EditContent>) {
          return editJson(value);
        } else {
          return callJson(value);
        }
      },
      content);
}

}  // namespace velna::core
