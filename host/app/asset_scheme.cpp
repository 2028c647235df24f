/*
 * Serves the compiled interface through a custom WebKit URI scheme that is registered as secure
 * and CORS-enabled. Each request's path is looked up in the compiled asset table and answered with
 * the decompressed bytes, or with a 404. HTML responses also carry a Content-Security-Policy built
 * from the table's script hashes.
 */
#include "host/app/asset_scheme.h"

#include <string>

#include "host/app/assets.h"
#include "host/app/host_context.h"
#include "host/app/scheme_response.h"

namespace velna::host {

namespace {

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = std::string(hostContext().window.entry);

  const auto& table = compiledAssets();
  auto asset = loadAsset(table, path);
  if (!asset) {
    finishWithText(request, 404, "Not found");
    return;
  }
  SchemeHeaders headers;
  // Only HTML documents get the policy. The check is keyed on the MIME type chosen from the
  // extension.
  if (asset->mime == "text/html") {
    headers.emplace_back("Content-Security-Policy",
                         policyHeader({table.scriptHashes.begin(), table.scriptHashes.end()}));
  }
  finishWithBytes(request, 200, std::string(asset->mime), std::move(asset->body), headers);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context) {
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serveAsset, nullptr, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velna::host
