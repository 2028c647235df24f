/*
 * Parses key lists from JSON text, refusing rather than throwing, and writes them back with
 * members ordered by key id. Both parsers go through parseBounded, which caps the length and
 * parses without exceptions, and through fromObject, which demands a text value for every member
 * and sorts the pairs.
 */
#include "core/crypto/key_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velna::core {
namespace {

using Json = nlohmann::json;

// `topMembers` counts the members of the outer object as written, since the
// parsed object keeps only the last of repeated names.
std::optional<Json> parseBounded(std::string_view text, std::size_t* topMembers = nullptr) {
  if (text.size() > kMaxKeyListText) return std::nullopt;
  std::size_t count = 0;
  // Counts key events at depth 1 only, so member names inside nested objects are not counted.
  // Returning true keeps every value.
  Json::parser_callback_t counter = [&count](int depth, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::key && depth == 1) ++count;
    return true;
  };
  // With exceptions off, malformed text, including an empty string, comes back discarded instead
  // of throwing.
  Json parsed = Json::parse(text, counter, false);
  if (parsed.is_discarded()) return std::nullopt;
  if (topMembers != nullptr) *topMembers = count;
  return parsed;
}

void sortById(KeyList& keys) {
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<KeyList> fromObject(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  KeyList keys;
  keys.reserve(object.size());
  for (const auto& [id, key] : object.items()) {
    if (!key.is_string()) return std::nullopt;
    keys.emplace_back(id, key.get<std::string>());
  }
  sortById(keys);
  return keys;
}

}  // namespace

std::optional<KeyList> parseKeyList(std::string_view json) {
  std::size_t members = 0;
  auto parsed = parseBounded(json, &members);
  if (!parsed) return std::nullopt;
  auto keys = fromObject(*parsed);
  // A repeated id is counted twice but leaves one member, so {"a":"K1","a":"K2"} gives 2 against 1
  // and is refused.
  if (!keys || members != keys->size()) return std::nullopt;
  return keys;
}

std::optional<KeyList> parseOlmKeys(std::string_view json) {
  auto parsed = parseBounded(json);
  if (!parsed || !parsed->is_object() || parsed->size() != 1 || !parsed->contains("curve25519")) return std::nullopt;
  return fromObject(parsed->at("curve25519"));
}

std::string keyListJson(KeyList keys) {
  sortById(keys);
  std::string text = "{";
  for (const auto& [id, key] : keys) {
    // A size above 1 means a member already follows the opening brace, so a comma goes first.
    if (text.size() > 1) text += ',';
    // Ids and keys are written through Json so that quotes and control characters are escaped.
    text += Json(id).dump();
    text += ':';
    text += Json(key).dump();
  }
  text += '}';
  return text;
}

}  // namespace velna::core
