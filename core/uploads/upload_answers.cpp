/*
 * Reads two service answers about a multipart upload: the parts storage already holds, and each
 * part's upload address. Both first pass one shape check that raises UnreadableResponse, while bad
 * entries inside are skipped instead.
 */
#include "core/uploads/upload_answers.h"

#include <charconv>

#include "core/api/answer.h"

namespace velna::core {

namespace {

const Json& listOrObject(const Answer& answer, const char* name, bool list) {
  if (!answer || !answer->is_object()) throw UnreadableResponse();
  const auto found = answer->find(name);
  if (found == answer->end() || (list ? !found->is_array() : !found->is_object())) throw UnreadableResponse();
  return *found;
}

}  // namespace

std::set<std::uint64_t> readStoredParts(const Answer& answer) {
  std::set<std::uint64_t> parts;
  for (const Json& entry : listOrObject(answer, "parts", true)) {
    if (!entry.is_object()) continue;
    const auto part = entry.find("part");
    // Only unsigned numbers from 1 count, so 0, -2 and "4" are dropped.
    if (part != entry.end() && part->is_number_unsigned() && part->get<std::uint64_t>() >= 1) {
      parts.insert(part->get<std::uint64_t>());
    }
  }
  return parts;
}

std::map<std::uint64_t, std::string> readPartAddresses(const Answer& answer) {
  std::map<std::uint64_t, std::string> addresses;
  for (const auto& [name, url] : listOrObject(answer, "urls", false).items()) {
    std::uint64_t part = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), part);
    // The whole name must parse, so "02" gives part 2 but "4 " and "-1" are skipped.
    if (error != std::errc() || end != name.data() + name.size() || part < 1 || !url.is_string()) continue;
    addresses[part] = url.get<std::string>();
  }
  return addresses;
}

}  // namespace velna::core
