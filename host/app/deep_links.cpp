/*
 * Holds the first start's deep links for the page to fetch. Later starts' forwarded arguments
 * become new-URL events through the emit callback, and readsAsUrlList checks such a payload's
 * shape.
 */
#include "host/app/deep_links.h"

#include <glib.h>

#include "host/app/launch_args.h"

namespace velna::host {

DeepLinks::DeepLinks(std::vector<std::string> firstStartLinks, Emit emit)
    : firstStart_(std::move(firstStartLinks)), emit_(std::move(emit)) {}

nlohmann::json DeepLinks::current() const {
  // No links gives JSON null, not an empty array.
  if (firstStart_.empty()) return nullptr;
  return firstStart_;
}

void DeepLinks::handleForwardedArgs(const std::vector<std::string>& argv) const {
  const auto links = parseLaunchArgs(argv).links;
  // parseLaunchArgs picks out the links, and other arguments are dropped. An argument list with no
  // links emits nothing.
  if (!links.empty()) emit_(kNewUrlEvent, links);
}

bool readsAsUrlList(const nlohmann::json& payload) {
  if (!payload.is_array()) return false;
  for (const auto& item : payload) {
    if (!item.is_string()) return false;
    const auto& text = item.get_ref<const std::string&>();
    // Each element must be a string that GLib accepts as an absolute URI. An empty array passes.
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  }
  return true;
}

}  // namespace velna::host
