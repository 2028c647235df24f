/*
 * Keeps a peer's Olm sessions as a JSON array of pickle strings under "olm:" plus the peer's
 * Curve25519 key. Loading unpickles each entry and drops those that fail. Saving rebuilds the list
 * with the new pickle first, followed by older pickles in stored order, skipping any with the same
 * session id and stopping at kMaxOlmSessions. idOf opens each older pickle only to compare ids.
 */
#include "core/crypto/olm_sessions.h"

namespace velna::core {
namespace {

std::vector<std::string> storedPickles(const std::optional<Value>& stored) {
  std::vector<std::string> pickles;
  // A missing value or one that is not an array counts as an empty list; entries that are not
  // strings are skipped.
  if (!stored || !stored->is_array()) return pickles;
  for (const Value& entry : *stored) {
    if (entry.is_string()) pickles.push_back(entry.get<std::string>());
  }
  return pickles;
}

// The session id of a stored pickle, or nothing when it does not open.
std::optional<std::string> idOf(const std::string& pickle, ByteView pickleKey) {
  try {
    return Session::unpickle(pickle, pickleKey).sessionId();
  } catch (const CryptoModuleError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string olmSessionsKey(std::string_view peerIdentityKey) { return "olm:" + std::string(peerIdentityKey); }

Task<std::vector<Session>> loadOlmSessions(Database store, ByteView pickleKey, std::string peerIdentityKey) {
  const std::string key = olmSessionsKey(peerIdentityKey);
  const auto stored = co_await store.get(key);
  std::vector<Session> sessions;
  for (const std::string& pickle : storedPickles(stored)) {
    try {
      sessions.push_back(Session::unpickle(pickle, pickleKey));
    } catch (const CryptoModuleError&) {
      // Unreadable only after the pickle key was lost; the others still serve.
    }
  }
  co_return sessions;
}

Task<void> saveOlmSession(Database store, ByteView pickleKey, std::string peerIdentityKey, const Session& session) {
  const std::string key = olmSessionsKey(peerIdentityKey);
  const std::string id = session.sessionId();
  Value list = Value::array({session.pickle(pickleKey)});
  for (const std::string& pickle : storedPickles(co_await store.get(key))) {
    // Checked before each push, so the list never grows past the cap, counting the new pickle.
    if (list.size() == kMaxOlmSessions) break;
    // A pickle that no longer opens yields nothing, which never equals `id`, so it is kept while
    // there is room.
    if (idOf(pickle, pickleKey) != id) list.push_back(pickle);
  }
  co_await store.set(key, list);
}

}  // namespace velna::core
