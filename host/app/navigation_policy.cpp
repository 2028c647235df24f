/*
 * Sorts an address for the main web view by its lower-cased scheme and host. Both public functions
 * read an address through `parse`. `decideNavigation` allows the asset scheme, about, blob, data,
 * and http(s) to the asset host under .localhost. Every other address falls to the
 * `mayOpenExternally` rule.
 */
#include "host/app/navigation_policy.h"

#include <glib.h>

#include <string>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

struct Address {
  std::string scheme;  // lower case
  std::string host;    // lower case, empty when absent
};

// Fails when GLib cannot parse the text as an absolute URI, as with "not a uri" or "". Such an
// address is dropped by `decideNavigation` and refused by `mayOpenExternally`.
bool parse(std::string_view uri, Address& out) {
  const std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  out.scheme = scheme;
  g_free(scheme);
  if (const char* host = g_uri_get_host(parsed)) {
    gchar* lower = g_ascii_strdown(host, -1);
    out.host = lower;
    g_free(lower);
  }
  g_uri_unref(parsed);
  return true;
}

}  // namespace

bool mayOpenExternally(std::string_view uri) {
  Address address;
  if (!parse(uri, address)) return false;
  return address.scheme == "mailto" || address.scheme == "https" || address.scheme == "http";
}

Navigation decideNavigation(std::string_view uri) {
  Address address;
  if (!parse(uri, address)) return Navigation::Drop;
  if (address.scheme == kAssetScheme || address.scheme == "about" || address.scheme == "blob" ||
      address.scheme == "data") {
    return Navigation::Allow;
  }
  // Matched exactly after lower-casing. "VELNA-APP.localhost" passes, but
  // "velna-app.localhost.evil.test" does not and falls to the external rule.
  const std::string localhostForm = std::string(kAssetScheme) + ".localhost";
  if ((address.scheme == "http" || address.scheme == "https") && address.host == localhostForm) {
    return Navigation::Allow;
  }
  return mayOpenExternally(uri) ? Navigation::OpenExternally : Navigation::Drop;
}

}  // namespace velna::host
