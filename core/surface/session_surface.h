// The session's part of the core surface: the sign-in flows, the session's
// own operations and the `session` slice.
#pragma once

#include "core/session/session_provider.h"
#include "core/surface/surface.h"

namespace velna::core {

void defineSessionSurface(Surface& surface, Platform& platform, SessionProvider& session);

struct SessionSliceExtras {
  std::string serverOrigin;
  std::string defaultServerOrigin;
  bool phoneSignIn = false;
};

// The slice's value: the state, the user (or null), the error text (or null),
// whether the first start on this device is under way, the server in use and
// the built-in one, and whether the service offers phone sign-in.
Json sessionSlice(const SessionState& state, const SessionSliceExtras& extras);

}  // namespace velna::core
