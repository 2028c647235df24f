// The release manifest the update endpoint serves: the newest version and,
// per platform, where its update file is and the file's signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velna::host {

// The manifest's key for this program's platform.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";
// A manifest is a few hundred bytes; more is refused unread.
inline constexpr std::size_t kManifestLimit = 64 * 1024;

struct Release {
  std::string version;
  std::string notes;
  std::string url;        // the update file
  std::string signature;  // its minisign signature, as the manifest gives it
};

// The release for `platform`, or nothing when the text is not a manifest
// offering it (untrusted input: never throws).
std::optional<Release> parseReleaseManifest(std::string_view text, std::string_view platform = kUpdatePlatform);

}  // namespace velna::host
