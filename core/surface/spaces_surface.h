// The spaces' part of the core surface: the operations on the signed-in
// user's Spaces (each followed by the refresh it needs) and the `spaces`
// slice made from the messenger's state and the device's arrangement. While
// signed out the operations fail with kSignedOutText and the slice reads no
// spaces.
#pragma once

#include <functional>
#include <memory>

#include "core/spaces/spaces.h"
#include "core/store/preferences.h"
#include "core/surface/messenger_slice.h"
#include "core/surface/surface.h"

namespace velna::core {

struct SpacesSource {
  MessengerSource messenger;
  // The signed-in user's spaces, or null; they belong to `messenger`'s client.
  std::function<std::shared_ptr<Spaces>()> current;
  // The profile's preferences, which outlive the surface's use of them.
  Preferences* preferences = nullptr;
};

void defineSpacesSurface(Surface& surface, SpacesSource source);

}  // namespace velna::core
