#include "tools/cli/row_text.h"

#include <cstdio>

#include "core/content/previews.h"
#include "core/content/validator.h"

namespace velna::cli {

namespace {

std::string textOf(const nlohmann::json& record, const char* key) {
  const auto field = record.is_object() ? record.find(key) : record.end();
  return record.is_object() && field != record.end() && field->is_string() ? field->get<std::string>() : std::string();
}

const nlohmann::json& membersOf(const nlohmann::json& chat) {
  static const nlohmann::json none = nlohmann::json::array();
  const auto members = chat.is_object() ? chat.find("members") : chat.end();
  return chat.is_object() && members != chat.end() && members->is_array() ? *members : none;
}

nlohmann::json userOf(const nlohmann::json& member) {
  const auto user = member.is_object() ? member.find("user") : member.end();
  return member.is_object() && user != member.end() ? *user : nlohmann::json();
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
  const std::string edited = textOf(row, "edited");
  const bool deleted = row.is_object() && row.contains("deleted") && row["deleted"] == true;
  if (!edited.empty() && !deleted) return edited;
  const nlohmann::json content = row.is_object() && row.contains("content") ? row["content"] : nlohmann::json();
  const std::optional<core::Content> parsed =
      content.is_null() ? std::nullopt : core::validateContent(content);
  const std::string problem = textOf(row, "problem");
  return core::messagePreview({.content = parsed ? &*parsed : nullptr, .deleted = deleted, .problem = problem, .sentByViewer = false, .mentions = {}});
}

std::string senderName(const nlohmann::json& chat, const std::string& userId) {
  for (const nlohmann::json& member : membersOf(chat)) {
    const nlohmann::json user = userOf(member);
    if (textOf(user, "id") != userId) continue;
    const std::string name = textOf(user, "display_name");
    if (!name.empty()) return name;
  }
  return userId;
}

std::string reactionsText(const nlohmann::json& row) {
  const auto reactions = row.is_object() ? row.find("reactions") : row.end();
  if (!row.is_object() || reactions == row.end() || !reactions->is_object()) return {};
  std::string text;
  for (const auto& [key, users] : reactions->items()) {
    if (!users.is_array() || users.empty()) continue;
    if (!text.empty()) text += ' ';
    text += key + " " + std::to_string(users.size());
  }
  return text;
}

std::string messageLine(const nlohmann::json& chat, const nlohmann::json& row) {
  const auto seq = row.is_object() && row.contains("seq") && row["seq"].is_number_integer()
                       ? row["seq"].get<std::int64_t>()
                       : 0;
  const std::string position = seq > 0 ? std::to_string(seq) : textOf(row, "status");
  std::string line = printable(position) + "\t" + printable(senderName(chat, textOf(row, "senderId"))) + "\t" +
                     printable(rowText(row));
  const std::string reactions = reactionsText(row);
  if (!reactions.empty()) line += "\t" + printable(reactions);
  return line;
}

std::string chatLine(const nlohmann::json& chat, const std::string& myId) {
  std::string title = textOf(chat, "title");
  if (title.empty()) {
    for (const nlohmann::json& member : membersOf(chat)) {
      const std::string id = textOf(userOf(member), "id");
      if (id.empty() || id == myId) continue;
      if (!title.empty()) title += ", ";
      title += senderName(chat, id);
    }
  }
  const auto unread = chat.is_object() && chat.contains("unread") && chat["unread"].is_number_integer()
                          ? chat["unread"].get<std::int64_t>()
                          : 0;
  return printable(textOf(chat, "id")) + "\t" + printable(textOf(chat, "kind")) + "\t" + printable(title) + "\t" +
         std::to_string(unread);
}

}  // namespace velna::cli
