/*
 * Chooses where the update checker fetches its manifest and which signing key it accepts, and
 * decides which addresses it may fetch. Release builds get fixed values. VELNA_AUTOMATION builds
 * point at the given local origin, and non-empty overrides can replace the endpoint and key.
 * Addresses are parsed with libcurl's URL API, so scheme and host are compared as curl reads them.
 */
#include "host/updates/update_settings.h"

#include <curl/curl.h>

#include <memory>

#ifndef VELNA_UPDATE_PUBLIC_KEY
#define VELNA_UPDATE_PUBLIC_KEY ""
#endif

namespace velna::host {
namespace {

constexpr const char* kReleaseEndpoint = "https://download.velna.chat/desktop/latest.json";
constexpr const char* kReleaseDownloadPage = "https://velna.chat/download";

// Returns an empty string when curl fails or the URL has no such part, for example no host. The
// curl-allocated copy is freed once it has been copied.
std::string urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

}  // namespace

UpdateSettings updateSettings([[maybe_unused]] std::string_view serverOrigin,
                              [[maybe_unused]] const char* endpointOverride,
                              [[maybe_unused]] const char* keyOverride) {
#ifdef VELNA_AUTOMATION
  const std::string origin(serverOrigin);
  UpdateSettings settings{.endpoint = origin.empty() ? std::string() : origin + std::string(kManifestPath),
                          .publicKey = VELNA_UPDATE_PUBLIC_KEY,
                          .downloadPage = origin.empty() ? kReleaseDownloadPage : origin + "/download",
                          .loopbackOnly = true};
  // A null or empty override leaves the derived value in place.
  if (endpointOverride != nullptr && *endpointOverride != '\0') settings.endpoint = endpointOverride;
  if (keyOverride != nullptr && *keyOverride != '\0') settings.publicKey = keyOverride;
  return settings;
#else
  return UpdateSettings{.endpoint = kReleaseEndpoint,
                        .publicKey = VELNA_UPDATE_PUBLIC_KEY,
                        .downloadPage = kReleaseDownloadPage,
                        .loopbackOnly = false};
#endif
}

bool updateAddressAllowed(std::string_view address, bool loopbackOnly) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  // Anything curl cannot parse as a URL, such as "not an address", is refused.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return false;
  const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
  const std::string host = urlPart(url.get(), CURLUPART_HOST);
  // Outside loopback mode, only https with a host passes, which refuses http, ftp and file
  // addresses.
  if (!loopbackOnly) return scheme == "https" && !host.empty();
  // curl reports an IPv6 host with its brackets, so the bracketed form is what is compared.
  const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  return (scheme == "http" || scheme == "https") && loopback;
}

}  // namespace velna::host
