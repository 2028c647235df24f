/*
 * Cuts a batch of items into albums with random hex ids, regroups received album members for
 * display, and words an album's preview. groupAlbums walks messages in order, gathering a run of
 * one album from one sender until the album's count is reached or the run breaks. It then sorts
 * each group by album index.
 */
#include "core/content/albums.h"

#include <algorithm>
#include <array>

#include "core/content/validator.h"

namespace velna::core {

namespace {

std::string randomAlbumId(const RandomBytes& random) {
  // Nine random bytes become an 18-character lowercase hex id, high nibble first.
  std::array<std::uint8_t, 9> bytes{};
  random(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (auto byte : bytes) {
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 0x0F]);
  }
  return id;
}

std::string plural(int count, std::string_view noun) { return std::to_string(count) + " " + std::string(noun); }

}  // namespace

std::vector<std::optional<Album>> planAlbums(std::size_t itemCount, const RandomBytes& random) {
  std::vector<std::optional<Album>> plan(itemCount);
  // Chunks start every kMaxAlbumCount items. With a limit of 10, eleven items give a chunk of 10
  // and a chunk of 1. The chunk of 1 gets no album.
  for (std::size_t first = 0; first < itemCount; first += kMaxAlbumCount) {
    const auto count = std::min<std::size_t>(kMaxAlbumCount, itemCount - first);
    if (count == 1) continue;
    const auto id = randomAlbumId(random);
    for (std::size_t index = 0; index < count; ++index) {
      plan[first + index] = Album{id, static_cast<int>(index), static_cast<int>(count)};
    }
  }
  return plan;
}

std::vector<DisplayGroup> groupAlbums(std::span<const AlbumMember> messages) {
  std::vector<DisplayGroup> groups;
  std::vector<std::size_t> current;
  const auto close = [&] {
    if (current.empty()) return;
    // A group counts as an album only with two or more members. stable_sort orders members by
    // index and keeps input order for equal indices.
    DisplayGroup group{current.size() > 1, current};
    std::stable_sort(group.messages.begin(), group.messages.end(),
                     [&](std::size_t a, std::size_t b) { return messages[a].album->index < messages[b].album->index; });
    groups.push_back(std::move(group));
    current.clear();
  };
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& message = messages[i];
    if (message.deleted || message.album == nullptr) {
      close();
      groups.push_back({false, {i}});
      continue;
    }
    // A message joins the open group only if it has the head's album id and sender and an index
    // not yet in the group. A repeated index therefore starts a new group.
    const bool joins = !current.empty() && [&] {
      const auto& head = messages[current.front()];
      if (head.album->id != message.album->id || head.senderId != message.senderId) return false;
      return std::none_of(current.begin(), current.end(),
                          [&](std::size_t j) { return messages[j].album->index == message.album->index; });
    }();
    if (!joins) close();
    current.push_back(i);
    // The group closes once it holds the head's count of members, so a second copy of the same
    // album that follows at once starts afresh.
    if (static_cast<int>(current.size()) >= messages[current.front()].album->count) close();
  }
  close();
  return groups;
}

std::string albumPreview(int count, std::span<const MediaKind> known) {
  // With fewer kinds known than the album holds, the mix is unknown, so the generic wording is
  // used.
  if (static_cast<int>(known.size()) < count) return plural(count, "photos and videos");
  const auto photos = static_cast<int>(std::count(known.begin(), known.end(), MediaKind::Photo));
  const auto videos = static_cast<int>(std::count(known.begin(), known.end(), MediaKind::Video));
  if (videos == 0) return plural(count, "photos");
  if (photos == 0) return plural(count, "videos");
  const std::string photoPart = photos == 1 ? "1 photo" : plural(photos, "photos");
  const std::string videoPart = videos == 1 ? "a video" : plural(videos, "videos");
  return photoPart + " and " + videoPart;
}

}  // namespace velna::core
