/*
 * Reads records out of service answers in either of two shapes: a bare value, or a value wrapped
 * under a named field. Every candidate passes through the caller's read function, which decides
 * what is kept.
 */
#include "core/chats/answers.h"

namespace velna::core {

std::vector<Json> recordsIn(const Answer& answer, const char* field, std::optional<Json> (*read)(const Json&)) {
  std::vector<Json> records;
  if (!answer) return records;
  const Json* list = &*answer;
  // An object without the field falls through to the array check and yields no records.
  if (list->is_object() && list->contains(field)) list = &(*list)[field];
  if (!list->is_array()) return records;
  for (const Json& item : *list) {
    if (auto record = read(item)) records.push_back(std::move(*record));
  }
  return records;
}

std::optional<Json> recordIn(const Answer& answer, const char* field, std::optional<Json> (*read)(const Json&)) {
  if (!answer || !answer->is_object()) return std::nullopt;
  const auto inner = answer->find(field);
  // An inner field that is not an object is ignored, and the whole answer is read instead.
  if (inner != answer->end() && inner->is_object()) return read(*inner);
  return read(*answer);
}

}  // namespace velna::core
