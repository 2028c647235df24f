// Texts derived from a message: the one-line preview (chat list,
// notifications) and the text that search matches against.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/content/content.h"
#include "core/content/dialect.h"

namespace velna::core {

struct PreviewSubject {
  const Content* content = nullptr;  // null when the message has none
  bool deleted = false;
  std::string_view problem;  // why there is no content ("missing_key", "lost", "malformed", ...)
  bool sentByViewer = false;
  std::span<const MentionName> mentions;  // names of the members the body mentions
};

std::string messagePreview(const PreviewSubject& message);

// What an attachment of `kind` is called when it has no caption or name:
// "Photo", "Video", "Voice message" or "File".
std::string_view mediaKindWord(MediaKind kind);

struct SearchSubject {
  const Content* content = nullptr;
  bool deleted = false;
  std::optional<std::string_view> edited;  // the latest edit's body
  TextFormat editedFormat = TextFormat::Plain;
  std::span<const MentionName> mentions;
};

std::string searchText(const SearchSubject& message);

}  // namespace velna::core
