/*
 * Makes the chat list's one-line preview from a display row. Content is read through
 * currentContent, so an edited text previews its latest body and format. An album member previews
 * as its album, counting the album and collecting the kinds of its siblings from the loaded view.
 * Anything else goes to messagePreview, together with the deleted flag, the decrypt problem and
 * the chat's member names for mentions.
 */
#include "core/chats/chat_preview.h"

#include <set>
#include <vector>

#include "core/chats/records.h"
#include "core/content/albums.h"
#include "core/content/previews.h"
#include "core/content/validator.h"

namespace velna::core {
namespace {

std::vector<MentionName> memberNames(const Json& chat) {
  std::vector<MentionName> names;
  // Without a members array, mentions get no names.
  if (!chat.contains("members") || !chat["members"].is_array()) return names;
  for (const Json& member : chat["members"]) {
    names.push_back({memberId(member), textField(member["user"], "display_name")});
  }
  return names;
}

// The row's content as it reads now: a text with its latest edit.
std::optional<Content> currentContent(const Json& row) {
  if (!row.contains("content") || !row["content"].is_object()) return std::nullopt;
  Json content = row["content"];
  // Only text content takes the edit; other content types ignore an edited field.
  if (textField(content, "type") == "text" && row.contains("edited") && row["edited"].is_string()) {
    content["body"] = row["edited"];
    if (textField(row, "editedFormat") == "md") {
      content["format"] = "md";
    } else {
      // An edit that is not md drops any format the original carried, so its plain body is not
      // read as markdown.
      content.erase("format");
    }
  }
  // Content that fails validation becomes nothing, and the row then previews as having no content.
  return validateContent(content);
}

const Album* albumOf(const std::optional<Content>& content) {
  const auto* media = content ? std::get_if<MediaContent>(&*content) : nullptr;
  return media && media->album ? &*media->album : nullptr;
}

// The kinds of the album's members at hand, one per index.
std::vector<MediaKind> knownMembers(const Json& row, const MediaContent& media, const View* view) {
  // The row itself counts first. Its index is recorded so a sibling with the same index is not
  // counted again.
  std::vector<MediaKind> kinds{media.kind};
  if (!view) return kinds;
  std::set<int> indices{media.album->index};
  const std::string sender = textField(row, "senderId");
  for (const Json& other : *view) {
    // Only live rows from the same sender are taken as album siblings.
    if (flagField(other, "deleted") || textField(other, "senderId") != sender) continue;
    const std::optional<Content> content = currentContent(other);
    const Album* album = albumOf(content);
    // A repeated index is skipped: two rows both at index 2 add a single kind.
    if (!album || album->id != media.album->id || !indices.insert(album->index).second) continue;
    kinds.push_back(std::get<MediaContent>(*content).kind);
  }
  return kinds;
}

}  // namespace

RowPreview rowPreview(const Json& row, const View* view, const Json& chat, const std::string& myId) {
  const bool deleted = flagField(row, "deleted");
  // A deleted row is not read at all; messagePreview gets null content with deleted set.
  const std::optional<Content> content = deleted ? std::nullopt : currentContent(row);
  if (const Album* album = albumOf(content)) {
    const auto& media = std::get<MediaContent>(*content);
    return {albumPreview(album->count, knownMembers(row, media, view)), std::string(contentType(*content))};
  }
  const std::vector<MentionName> names = memberNames(chat);
  const std::string problem = textField(row, "problem");
  std::string text = messagePreview({.content = content ? &*content : nullptr,
                                     .deleted = deleted,
                                     .problem = problem,
                                     .sentByViewer = textField(row, "senderId") == myId,
                                     .mentions = names});
  return {std::move(text), content ? std::string(contentType(*content)) : std::string()};
}

}  // namespace velna::core
