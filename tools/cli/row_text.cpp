/*
 * Turns chat and message JSON into tab-separated lines for velna-cli output. messageLine and
 * chatLine build each field from rowText, senderName and reactionsText, then pass it through
 * printable so that tabs and newlines inside a field become escapes and cannot split the line.
 * rowText uses an undeleted edit first, then a media summary, and otherwise the core preview text.
 * The direct lookups here check the object shape and the value type first, and fall back to an
 * empty value or 0.
 */
#include "tools/cli/row_text.h"

#include <cmath>
#include <cstdio>

#include "core/content/previews.h"
#include "core/content/validator.h"
#include "core/json/json_fields.h"

namespace velna::cli {

namespace {

// Answers the member's "user" value, or null JSON when the member is not an object or has no such
// key.
nlohmann::json userOf(const nlohmann::json& member) {
  const auto user = member.is_object() ? member.find("user") : member.end();
  return member.is_object() && user != member.end() ? *user : nlohmann::json();
}

// "[kind] name (size bytes, duration s)" and the caption: what a script
// needs to pick a file to download.
std::string mediaText(const core::MediaContent& media) {
  // Stays empty unless a finite duration is known, so NaN or infinity never prints; e.g. 12.34
  // gives ", 12.3 s".
  char duration[32] = "";
  if (media.media.duration && std::isfinite(*media.media.duration)) {
    std::snprintf(duration, sizeof duration, ", %.1f s", *media.media.duration);
  }
  char size[32];
  // %.0f prints the size as a whole number, e.g. 2048.0 prints as "2048".
  std::snprintf(size, sizeof size, "%.0f", media.media.size);
  std::string text = "[" + std::string(core::mediaKindName(media.kind)) + "] " + media.media.name.value_or("") + " (" +
                     size + " bytes" + duration + ")";
  // The caption is added only when it is non-empty, so no trailing space appears.
  if (media.caption && !media.caption->empty()) text += " " + *media.caption;
  return text;
}

}  // namespace

// E.g. "a<TAB>b<LF>" becomes the literal text a\tb\n; backslashes are doubled so an escape made
// here cannot be confused with a backslash that was already in the text.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The cast makes bytes of 0x80 and above (such as UTF-8) compare as large values, so they pass
    // through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string rowText(const nlohmann::json& row) {
  const std::string edited = core::textField(row, "edited");
  // Only a literal true counts as deleted; a missing key, a string or a number does not.
  const bool deleted = row.is_object() && row.contains("deleted") && row["deleted"] == true;
  // An edit wins only while the message is not deleted; a deleted edited message falls through to
  // the preview path.
  if (!edited.empty() && !deleted) return edited;
  const nlohmann::json content = row.is_object() && row.contains("content") ? row["content"] : nlohmann::json();
  const std::optional<core::Content> parsed =
      content.is_null() ? std::nullopt : core::validateContent(content);
  const std::string problem = core::textField(row, "problem");
  // The media summary is used only for valid, undeleted and problem-free media; every other case
  // goes to messagePreview.
  if (parsed && !deleted && problem.empty()) {
    if (const auto* media = std::get_if<core::MediaContent>(&*parsed)) return mediaText(*media);
  }
  // content is null when the content was missing or failed validation, so the preview has only the
  // deleted and problem flags to go on.
  return core::messagePreview({.content = parsed ? &*parsed : nullptr, .deleted = deleted, .problem = problem, .sentByViewer = false, .mentions = {}});
}

// A member whose id matches but has an empty display_name does not stop the scan; when no name is
// found, the raw id is the result.
std::string senderName(const nlohmann::json& chat, const std::string& userId) {
  for (const nlohmann::json& member : core::listField(chat, "members")) {
    const nlohmann::json user = userOf(member);
    if (core::textField(user, "id") != userId) continue;
    const std::string name = core::textField(user, "display_name");
    if (!name.empty()) return name;
  }
  return userId;
}

std::string reactionsText(const nlohmann::json& row) {
  const auto reactions = row.is_object() ? row.find("reactions") : row.end();
  if (!row.is_object() || reactions == row.end() || !reactions->is_object()) return {};
  std::string text;
  // Skips keys whose value is not a non-empty array; e.g. {"no":[],"ok":["a","b"]} gives "ok 2".
  for (const auto& [key, users] : reactions->items()) {
    if (!users.is_array() || users.empty()) continue;
    if (!text.empty()) text += ' ';
    text += key + " " + std::to_string(users.size());
  }
  return text;
}

std::string messageLine(const nlohmann::json& chat, const nlohmann::json& row) {
  // A missing or non-integer seq reads as 0.
  const auto seq = row.is_object() && row.contains("seq") && row["seq"].is_number_integer()
                       ? row["seq"].get<std::int64_t>()
                       : 0;
  // Any seq of 0 or below shows the row's status instead of a number.
  const std::string position = seq > 0 ? std::to_string(seq) : core::textField(row, "status");
  std::string line = printable(position) + "\t" + printable(senderName(chat, core::textField(row, "senderId"))) + "\t" +
                     printable(rowText(row));
  const std::string reactions = reactionsText(row);
  // The fourth field is added only when there are reactions, so a line has three or four fields.
  if (!reactions.empty()) line += "\t" + printable(reactions);
  return line;
}

std::string chatLine(const nlohmann::json& chat, const std::string& myId) {
  std::string title = core::textField(chat, "title");
  if (title.empty()) {
    // An untitled chat is named from its other members, joined by commas; e.g. members me, u1
    // named Ann, and u2 with no name give "Ann, u2".
    for (const nlohmann::json& member : core::listField(chat, "members")) {
      const std::string id = core::textField(userOf(member), "id");
      if (id.empty() || id == myId) continue;
      if (!title.empty()) title += ", ";
      title += senderName(chat, id);
    }
  }
  const auto unread = chat.is_object() && chat.contains("unread") && chat["unread"].is_number_integer()
                          ? chat["unread"].get<std::int64_t>()
                          : 0;
  // The id, kind and title are escaped, while unread is printed as a plain integer.
  return printable(core::textField(chat, "id")) + "\t" + printable(core::textField(chat, "kind")) + "\t" + printable(title) + "\t" +
         std::to_string(unread);
}

}  // namespace velna::cli
