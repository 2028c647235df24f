/*
 * Picks the text a message row shows and the format to read it in. It passes that text, with the
 * chat members' mention names, to a DialectCache and answers the cached parse's blocks and plain
 * text. Text bodies, media captions and ostrune bodies are shown. Any other content type, a
 * deleted row or missing content yields an empty ShownText.
 */
#include "core/surface/message_text.h"

#include <string_view>
#include <vector>

#include "core/chats/records.h"

namespace velna::core {

namespace {

// Null when the field is missing or not a string. The pointer refers into record, so it is valid
// only while that row is.
const std::string* text(const Json& record, const char* field) {
  const auto it = record.find(field);
  return it != record.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Only "md" means Markdown; a missing or any other format is plain.
TextFormat formatOf(const std::string* format) {
  return format && *format == "md" ? TextFormat::Markdown : TextFormat::Plain;
}

// Mentioned ids the chat has a member for; others stay plain text.
std::vector<MentionName> mentionNames(const Json& content, const MemberNames& members) {
  std::vector<MentionName> names;
  const auto ids = content.find("mentions");
  if (ids == content.end() || !ids->is_array()) return names;
  for (const Json& id : *ids) {
    if (!id.is_string()) continue;
    if (const auto member = members.find(id.get_ref<const std::string&>()); member != members.end()) {
      names.push_back({member->first, member->second});
    }
  }
  return names;
}

}  // namespace

ShownText shownText(const Json& row, const MemberNames& members, DialectCache& cache) {
  const auto content = row.find("content");
  if (content == row.end() || !content->is_object() || flagField(row, "deleted")) return {};
  const std::string* type = text(*content, "type");
  if (!type) return {};
  const std::string* body = nullptr;
  TextFormat format = TextFormat::Plain;
  if (*type == "text") {
    body = text(*content, "body");
    format = formatOf(text(*content, "format"));
  } else if (*type == "media") {
    body = text(*content, "caption");
  } else if (*type == "ostrune") {
    body = text(*content, "body");
    // ostrune bodies are always Markdown. They also skip the edit below and get no mentions.
    format = TextFormat::Markdown;
  } else {
    return {};
  }
  // An edit replaces the body, and its format comes from editedFormat alone. So an edit without
  // editedFormat is plain, even if the original was Markdown.
  if (const std::string* edited = text(row, "edited"); edited && *type != "ostrune") {
    body = edited;
    format = formatOf(text(row, "editedFormat"));
  }
  // A media row with an empty caption shows nothing, while an empty text body is still parsed.
  if (!body || (body->empty() && *type == "media")) return {};
  const std::vector<MentionName> mentions = *type == "ostrune" ? std::vector<MentionName>{} : mentionNames(*content, members);
  const auto parsed = cache.parsed(*body, format, mentions);
  return {parsed->json, parsed->plain};
}

}  // namespace velna::core
