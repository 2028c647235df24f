// Where the update checker looks and whose signature it accepts. Release
// builds carry the fixed endpoint and the release key; test builds (those
// that allow automation) look only at this machine: the local service's
// manifest, or the loopback address and key a test gives.
#pragma once

#include <string>
#include <string_view>

namespace velna::host {

inline constexpr std::string_view kManifestPath = "/desktop/latest.json";

struct UpdateSettings {
  std::string endpoint;      // the release manifest; empty: none to ask
  std::string publicKey;     // Base64 of the minisign public-key file
  std::string downloadPage;  // where a package copy sends the user
  bool loopbackOnly = false;
};

// `serverOrigin` is the development service's origin ("" for none); the
// overrides are VELNA_UPDATE_ENDPOINT and VELNA_UPDATE_PUBLIC_KEY, read by
// test builds only.
UpdateSettings updateSettings(std::string_view serverOrigin, const char* endpointOverride, const char* keyOverride);

// Whether the checker may fetch `address`: https only, or, with
// `loopbackOnly`, only this machine's addresses (http or https).
bool updateAddressAllowed(std::string_view address, bool loopbackOnly);

}  // namespace velna::host
