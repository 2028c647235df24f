/*
 * Re-checks display messages read back from the local store before they are shown.
 * revalidateStoredMessages walks a stored array and keeps each entry that revalidateStoredMessage
 * returns. That function demands a text id and a finite numeric seq, then works on a copy: it
 * re-runs content through validateContent, filters reactions, and nulls edit fields that have the
 * wrong shape. Entries are repaired in place rather than dropped whenever only their optional
 * parts are wrong.
 */
#include "core/content/stored_messages.h"

#include <cmath>

#include "core/content/validator.h"

namespace velna::core {

namespace {

using nlohmann::json;

// Rebuilds a reactions map keeping only the text entries in each list; anything that is not an
// object becomes an empty map.
json reactions(const json& value) {
  json kept = json::object();
  if (!value.is_object()) return kept;
  for (const auto& [key, users] : value.items()) {
    // A list value that is not an array, such as a single text, drops the whole key.
    if (!users.is_array()) continue;
    json texts = json::array();
    for (const auto& user : users) {
      if (user.is_string()) texts.push_back(user);
    }
    // Keys whose lists hold no text at all are left out, not stored as empty lists.
    if (!texts.empty()) kept[key] = std::move(texts);
  }
  return kept;
}

}  // namespace

std::optional<json> revalidateStoredMessage(const json& stored) {
  if (!stored.is_object()) return std::nullopt;
  const auto id = stored.find("id");
  const auto seq = stored.find("seq");
  // A seq of NaN or infinity is rejected along with non-numbers.
  if (id == stored.end() || !id->is_string() || seq == stored.end() || !seq->is_number() ||
      !std::isfinite(seq->get<double>())) {
    return std::nullopt;
  }
  // The input is copied so a failed check never alters the caller's stored value.
  json message = stored;
  // Null content is left untouched, so an existing problem such as missing_key survives.
  if (const auto content = message.find("content"); content != message.end() && !content->is_null()) {
    // Valid content is written back in normalized form, which drops unknown fields.
    if (auto valid = validateContent(*content)) {
      *content = toJson(*valid);
    } else {
      *content = nullptr;
      message["problem"] = "malformed";
    }
  }
  // Reactions are replaced only when the key exists; an entry without reactions gains none.
  if (const auto found = message.find("reactions"); found != message.end()) *found = reactions(*found);
  const auto edited = message.find("edited");
  const bool editedIsText = edited != message.end() && edited->is_string();
  // An edit that is not text is nulled, and then its format is nulled as well.
  if (edited != message.end() && !editedIsText) *edited = nullptr;
  if (const auto format = message.find("editedFormat"); format != message.end()) {
    // editedFormat survives only as "md" and only next to a text edit; any other value becomes
    // null.
    if (!editedIsText || *format != "md") *format = nullptr;
  }
  return message;
}

json revalidateStoredMessages(const json& stored) {
  json kept = json::array();
  // A stored value that is not an array yields an empty view rather than failing.
  if (!stored.is_array()) return kept;
  for (const auto& entry : stored) {
    // Failed entries are skipped, so the survivors keep their relative order.
    if (auto message = revalidateStoredMessage(entry)) kept.push_back(std::move(*message));
  }
  return kept;
}

}  // namespace velna::core
