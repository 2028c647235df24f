// Photos and videos sent together: cutting them into albums when sending,
// grouping album members for display, and the album's chat-list preview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content.h"

namespace velna::core {

// Fills the span with random bytes (the core's random source).
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

// The album of each item sent together, in order: groups of at most
// kMaxAlbumCount; a group of one gets none.
std::vector<std::optional<Album>> planAlbums(std::size_t itemCount, const RandomBytes& random);

// One message of a conversation as album grouping sees it.
struct AlbumMember {
  const Album* album = nullptr;  // the content's valid album, if any
  std::string_view senderId;
  bool deleted = false;
};

// What the list shows: a single message, or an album's messages in index
// order. Indices refer to the input.
struct DisplayGroup {
  bool isAlbum = false;
  std::vector<std::size_t> messages;
};

std::vector<DisplayGroup> groupAlbums(std::span<const AlbumMember> messages);

// "3 photos", "2 photos and a video", ...; `known` holds the kinds of the
// members at hand, `count` the album's size.
std::string albumPreview(int count, std::span<const MediaKind> known);

}  // namespace velna::core
