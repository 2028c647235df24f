/*
 * Reads a JSON release manifest into a Release for one platform without ever throwing. A parse
 * error yields a discarded value, and every field is checked for presence and string type before
 * it is used.
 */
#include "host/updates/release_manifest.h"

#include <nlohmann/json.hpp>

namespace velna::host {
namespace {

std::optional<std::string> textAt(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  // A missing key and a non-string value are treated the same.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<Release> parseReleaseManifest(std::string_view text, std::string_view platform) {
  if (text.size() > kManifestLimit) return std::nullopt;
  // With no callback and exceptions turned off, invalid JSON gives a discarded value, which is not
  // an object and so fails the next check.
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  if (!manifest.is_object()) return std::nullopt;
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return std::nullopt;
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
  auto version = textAt(manifest, "version");
  auto url = textAt(*entry, "url");
  auto signature = textAt(*entry, "signature");
  // Version, url and signature are required and must be non-empty. Notes are optional and default
  // to empty.
  if (!version || version->empty() || !url || url->empty() || !signature || signature->empty()) return std::nullopt;
  return Release{.version = std::move(*version),
                 .notes = textAt(manifest, "notes").value_or(""),
                 .url = std::move(*url),
                 .signature = std::move(*signature)};
}

}  // namespace velna::host
