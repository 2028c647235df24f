#include "host/core_host/page_routes.h"

#include <nlohmann/json.hpp>

#include "host/app/host_context.h"

namespace velna::host {

void showRoute(WebKitWebView* view, const std::string& route) {
  // A page still loading would take its own address over a fragment set now:
  // load it at the route instead.
  if (webkit_web_view_is_loading(view) != FALSE) {
    loadInterfaceAt(view, route);
    return;
  }
  // The route goes in as a JSON string, so no text of it can be read as script.
  const std::string script =
      "window.location.hash = " + nlohmann::json(route).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
      ";";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void loadInterfaceAt(WebKitWebView* view, const std::string& path) {
  gchar* escaped = g_uri_escape_string(path.c_str(), "/?=&-_.~", FALSE);
  const std::string address =
      std::string(kAssetScheme) + "://localhost" + std::string(hostContext().window.entry) + "#" + escaped;
  g_free(escaped);
  webkit_web_view_load_uri(view, address.c_str());
}

}  // namespace velna::host
