/*
 * Turns composer values into draft records kept in a SealedStore under draftKey(viewKey), and
 * turns them back. composerValueOf is the shared shape for both directions. saveDraft builds a
 * record with draftRecord, compares its composer value with what loadDraft reads, and then writes,
 * removes or skips. Store failures are caught both ways, so inside saveDraft a failed read also
 * counts as no draft.
 */
#include "core/surface/composer_drafts.h"

#include <exception>
#include <optional>

#include "core/json/json_fields.h"
#include "core/web/path_segment.h"

namespace velna::core {

namespace {

// An empty text is blank too. Only space, tab, CR and LF count as blank.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Always answers an array. It is empty when mentions is absent or not an array. Non-string ids and
// ids that isPathSegment rejects are dropped, and the draft still loads.
Json mentionsOf(const Json& value) {
  Json mentions = Json::array();
  const auto it = value.find("mentions");
  if (it == value.end() || !it->is_array()) return mentions;
  for (const Json& id : *it) {
    // A draft outlives the page that wrote it; only user ids go back.
    if (id.is_string() && isPathSegment(id.get_ref<const std::string&>())) mentions.push_back(id);
  }
  return mentions;
}

}  // namespace

std::string draftKey(std::string_view viewKey) { return "draft:" + std::string(viewKey); }

Json composerValueOf(const Json& stored) {
  // A missing or non-string body makes the whole draft unreadable, whatever else it holds.
  if (!stored.is_object() || !stored.contains("body") || !stored["body"].is_string()) return nullptr;
  // mentions is always present here, even when empty, so two values compare equal whether or not
  // the stored record kept the field.
  Json value = {{"body", stored["body"]}, {"mentions", mentionsOf(stored)}};
  // Any format other than "md" is dropped, so plain text is the implied default.
  if (textField(stored, "format") == "md") value["format"] = "md";
  return value;
}

Json draftRecord(const Json& value, std::int64_t nowMs) {
  const Json kept = composerValueOf(value);
  // A body of only whitespace counts as no draft, so typing and then erasing clears the stored
  // one. Example: {"body":" \n"} answers null.
  if (kept.is_null() || blank(kept["body"].get_ref<const std::string&>())) return nullptr;
  Json record = kept;
  // Empty mentions are not stored; composerValueOf adds them back on read.
  if (record["mentions"].empty()) record.erase("mentions");
  record["updatedAt"] = nowMs;
  return record;
}

Task<Json> loadDraft(SealedStore store, std::string viewKey) {
  std::optional<Json> stored;
  try {
    Task<std::optional<Json>> reading = store.get(draftKey(viewKey));
    stored = co_await reading;
  } catch (const std::exception&) {
    // A store failure reads as no draft.
    co_return nullptr;
  }
  co_return stored ? composerValueOf(*stored) : Json(nullptr);
}

Task<void> saveDraft(SealedStore store, std::string viewKey, Json value, std::int64_t nowMs) {
  Task<Json> reading = loadDraft(store, viewKey);
  const Json current = co_await reading;
  const Json record = draftRecord(value, nowMs);
  if (record.is_null() && current.is_null()) co_return;
  // composerValueOf drops updatedAt and restores empty mentions, so only a changed body, format or
  // mention list causes a write.
  if (!record.is_null() && composerValueOf(record) == current) co_return;
  try {
    if (record.is_null()) {
      Task<void> removing = store.remove(draftKey(viewKey));
      co_await removing;
    } else {
      Task<void> writing = store.set(draftKey(viewKey), record);
      co_await writing;
    }
  } catch (const std::exception&) {
    // A draft is worth keeping, not worth a failure the composer must show.
  }
}

}  // namespace velna::core
