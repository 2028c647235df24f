// The attachments' part of the core surface: preparing, sending, cancelling
// and retrying attachments, and opening and saving received media, on the
// signed-in user's MediaClient; slices `saves` and `mediaProgress`. While
// signed out the operations fail with kSignedOutText and the slices read
// empty.
#pragma once

#include <functional>
#include <memory>

#include "core/attachments/media_client.h"
#include "core/surface/surface.h"

namespace velna::core {

struct MediaSource {
  // The signed-in user's media client, or null.
  std::function<std::shared_ptr<MediaClient>()> current;
  // Calls `changed` whenever `current` may answer another client; answers
  // the stop.
  std::function<std::function<void()>(std::function<void()> changed)> changes;
};

void defineMediaSurface(Surface& surface, MediaSource source);

// The page's view of a prepared attachment (no storage fields).
Json preparedJson(const PreparedView& prepared);

}  // namespace velna::core
