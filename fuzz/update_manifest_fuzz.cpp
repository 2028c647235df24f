// What an update endpoint answers is untrusted until its signature holds:
// the manifest, the signature text it carries, and its version never crash
// the checker, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/updates/minisign.h"
#include "host/updates/release_manifest.h"
#include "host/updates/semantic_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto release = velna::host::parseReleaseManifest(input)) {
    if (release->version.empty() || release->url.empty() || release->signature.empty()) std::abort();
    // A version is never newer than itself.
    if (velna::host::isNewerVersion(release->version, release->version)) std::abort();
    (void)velna::host::isNewerVersion(release->version, "0.1.26");
    (void)velna::host::parseMinisignSignature(release->signature);
  }
  (void)velna::host::parseMinisignSignature(input);
  (void)velna::host::parseMinisignPublicKey(input);
  return 0;
}
