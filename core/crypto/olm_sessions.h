// Stored Olm sessions: under "olm:" + the peer device's Curve25519 key, a
// list of at most five session pickles, most recently used first. The first
// is the one used for sending.
#pragma once

#include <string>
#include <vector>

#include "core/crypto/session.h"
#include "core/runtime/task.h"
#include "core/store/database.h"

namespace velna::core {

inline constexpr std::size_t kMaxOlmSessions = 5;

std::string olmSessionsKey(std::string_view peerIdentityKey);

// The stored sessions in stored order; pickles that do not open are left out.
Task<std::vector<Session>> loadOlmSessions(Database store, ByteView pickleKey, std::string peerIdentityKey);
// Puts the session first, drops an older pickle of the same session and
// anything past the fifth.
Task<void> saveOlmSession(Database store, ByteView pickleKey, std::string peerIdentityKey, const Session& session);

}  // namespace velna::core
