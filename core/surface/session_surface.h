// The session's part of the core surface: the sign-in flows, the session's
// own operations and the `session` slice.
#pragma once

#include "core/session/session_provider.h"
#include "core/surface/surface.h"

namespace velna::core {

void defineSessionSurface(Surface& surface, Platform& platform, SessionProvider& session);

// The slice's value: status, the user (or null), the error text and whether
// the first start on this device is under way.
Json sessionSlice(const SessionState& state);

}  // namespace velna::core
