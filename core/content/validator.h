// The one gate for message content from other devices: untrusted JSON in, a
// typed `Content` out, or nothing when the content is invalid. It never
// throws; invalid optional fields are dropped silently.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/content.h"

namespace velna::core {

// Bounds checked before any parsing work on decrypted content text. Two full
// inline images (512 KiB each) plus a batch of imported messages fit well.
inline constexpr std::size_t kMaxContentBytes = 4u << 20;
inline constexpr int kMaxContentDepth = 64;
// Values kept as they came (the assistant's `references`) are kept only up
// to this depth, so no later copy or dump recurses deeply.
inline constexpr int kMaxKeptDepth = 16;

inline constexpr std::size_t kMaxReactionKey = 64;
inline constexpr std::size_t kMaxTranscript = 40000;
inline constexpr std::size_t kMaxInlineImage = 524288;
inline constexpr std::size_t kMaxPreviewUrl = 4096;
inline constexpr std::size_t kMaxPreviewTitle = 300;
inline constexpr std::size_t kMaxPreviewDescription = 500;
inline constexpr std::size_t kMaxPreviewSiteName = 120;
inline constexpr std::size_t kMaxDocTitle = 300;
inline constexpr std::int64_t kMaxDocPages = 100000;
inline constexpr std::size_t kMaxAlbumId = 64;
inline constexpr int kMaxAlbumCount = 10;

std::optional<Content> validateContent(const nlohmann::json& value);

// Decrypted content text: refused above kMaxContentBytes or kMaxContentDepth
// before it is parsed, then validated.
std::optional<Content> readContent(std::string_view jsonText);

// The parts, for callers that validate pieces on their own (imports build
// descriptors, previews arrive from the service).
std::optional<MediaDescriptor> validateMediaDescriptor(const nlohmann::json& value);
std::optional<std::string> validateInlineImage(const nlohmann::json& value);
// A preview is only kept for the body it was made for.
std::optional<LinkPreview> validateLinkPreview(const nlohmann::json& value, std::string_view body);
// Range checks only; whether the media may carry an album is the caller's.
std::optional<Album> validateAlbum(const nlohmann::json& value);
std::optional<ImportedMessage> validateImportedMessage(const nlohmann::json& value);

}  // namespace velna::core
