/*
 * Reads typed fields from a JSON record without throwing. Every accessor looks the field up
 * through findField, which yields null for a record that is not an object or lacks the field. Each
 * accessor then answers a fallback when the value has the wrong type: the find functions give
 * nothing, while the others give an empty string, false, the caller's fallback, or an empty array.
 */
#include "core/json/json_fields.h"

#include <algorithm>
#include <limits>

namespace velna::core {

namespace {

const Json* findField(const Json& record, const char* field) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(field);
  return it == record.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> findText(const Json& record, const char* field) {
  const Json* value = findField(record, field);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string textField(const Json& record, const char* field) { return findText(record, field).value_or(std::string()); }

bool textIs(const Json& record, const char* field, std::string_view value) {
  const Json* text = findField(record, field);
  // A missing or non-string field equals only the empty value, so textIs(r, "a", "") is true when
  // "a" is absent.
  return text != nullptr && text->is_string() ? text->get_ref<const std::string&>() == value : value.empty();
}

std::optional<std::int64_t> findWhole(const Json& record, const char* field) {
  const Json* value = findField(record, field);
  // is_number_integer rules out floats such as 1.5.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Unsigned values above the int64 maximum are treated as absent rather than wrapped, so 2^63
  // answers nothing.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

std::int64_t countField(const Json& record, const char* field, std::int64_t fallback) {
  return findWhole(record, field).value_or(fallback);
}

bool flagField(const Json& record, const char* field) {
  const Json* value = findField(record, field);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

const Json& listField(const Json& record, const char* field) {
  // The empty array is static so that the returned reference stays valid after the call.
  static const Json empty = Json::array();
  const Json* value = findField(record, field);
  return value != nullptr && value->is_array() ? *value : empty;
}

std::vector<Json> batchesOf(const Json& list, std::size_t size) {
  std::vector<Json> batches;
  // Consecutive slices of at most size elements, with the last one shorter: 5 items in batches of
  // 2 give [0,1], [2,3] and [4].
  for (std::size_t start = 0; start < list.size(); start += size) {
    const std::size_t end = std::min(list.size(), start + size);
    batches.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

}  // namespace velna::core
