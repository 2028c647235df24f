// Notifications' part of the core surface: the `notify` slice (the window
// title's count, this device's settings, the user's quiet hours and the
// latest notice for the window) and the operations on the device's
// settings, a chat's own notification settings and the quiet hours.
// Settings can be changed while signed out; the others then fail with
// kSignedOutText.
#pragma once

#include <functional>
#include <memory>

#include "core/notify/notify_watcher.h"
#include "core/store/preferences.h"
#include "core/surface/messenger_slice.h"
#include "core/surface/surface.h"

namespace velna::core {

struct NotifySource {
  MessengerSource messenger;
  // The watcher of the signed-in user's messenger, or null (signed out, or
  // a client without a desktop).
  std::function<std::shared_ptr<NotifyWatcher>()> current;
  Preferences* preferences = nullptr;  // outlives the surface's use of it
};

void defineNotifySurface(Surface& surface, NotifySource source);

// The page's view of a notice.
Json incomingJson(const IncomingNotice& notice, std::uint64_t serial);

}  // namespace velna::core
