// ChatCrypto's recovery of missing keys: the wanted list, request rounds on
// one timer, and the history given to the user's new devices.
#include <algorithm>

#include "core/crypto/chat_crypto.h"
#include "core/json/json_fields.h"
#include "core/runtime/timers.h"

namespace velna::core {
namespace {

// Store entry holding the list of missing session keys; loadWanted reads it once and storeWanted
// rewrites it whole.
const std::string kWantedEntry = "wanted";
// Store entry holding the ids of own devices that shareHistoryLocked has already seen, so each
// device counts as new only once.
const std::string kOwnDevicesEntry = "own-devices";

}  // namespace

// Reads the wanted list from the store on first use only: once wanted_ is set, later calls return
// at once. A missing entry is passed on as an empty Json.
Task<void> ChatCrypto::loadWanted() {
  if (wanted_) co_return;
  const auto stored = co_await store().get(kWantedEntry);
  wanted_ = readWanted(stored.value_or(Json()));
}

// Needs loadWanted to have run first, because wanted_ is dereferenced. The whole list is written
// each time.
Task<void> ChatCrypto::storeWanted() {
  Value list = wantedJson(*wanted_);
  co_await store().set(kWantedEntry, list);
}

// Two keys count as the same when their session ids match; chat ids are not compared. The list is
// capped at kMaxWanted by dropping the oldest entry at the front. Each new key is persisted and
// then starts an unforced round after kFirstRoundDelayMs.
Task<void> ChatCrypto::want(WantedKey key) {
  co_await loadWanted();
  const bool known = std::any_of(wanted_->begin(), wanted_->end(),
                                 [&](const WantedKey& wanted) { return wanted.sessionId == key.sessionId; });
  if (known) co_return;
  wanted_->push_back(std::move(key));
  // Only one entry is added per call, so one erase brings the list back to the cap.
  if (wanted_->size() > kMaxWanted) wanted_->erase(wanted_->begin());
  co_await storeWanted();
  scheduleRound(kFirstRoundDelayMs, false);
}

// A key is dropped only if its chat is in `chats` and its inbound session now loads from the
// store. Keys in other chats are kept without a lookup. Empty input returns before the list is
// loaded.
Task<void> ChatCrypto::forgetFound(const std::vector<std::string>& chats) {
  if (chats.empty()) co_return;
  co_await loadWanted();
  std::vector<WantedKey> still;
  for (WantedKey& key : *wanted_) {
    bool found = false;
    if (std::find(chats.begin(), chats.end(), key.chatId) != chats.end()) {
      const auto entry = co_await loadInbound(key.chatId, key.sessionId);
      found = entry.has_value();
    }
    if (!found) still.push_back(std::move(key));
  }
  // The loop moved every kept key out of wanted_, so the list must be replaced even when nothing
  // was removed. Only the store write is skipped in that case.
  if (still.size() == wanted_->size()) {
    wanted_ = std::move(still);
    co_return;
  }
  wanted_ = std::move(still);
  co_await storeWanted();
}

// Session ids of the wanted keys, oldest first.
Task<std::vector<std::string>> ChatCrypto::waitingFor() {
  co_await loadWanted();
  std::vector<std::string> ids;
  for (const WantedKey& key : *wanted_) ids.push_back(key.sessionId);
  co_return ids;
}

// Keeps at most one timer pending. A force request is still merged into pendingForce_ while a
// timer is already running, so the next round picks it up. After close() cancels stopTimers_,
// nothing new is scheduled.
void ChatCrypto::scheduleRound(std::int64_t delayMs, bool force) {
  pendingForce_ = pendingForce_ || force;
  if (timerSet_ || stopTimers_.token().cancelled()) return;
  timerSet_ = true;
  Signal done;
  // close() awaits this signal so that it does not return while a round started by this timer is
  // still running.
  timerDone_ = done;
  const CancellationToken token = stopTimers_.token();
  auto fire = [this, delayMs, token, done]() mutable -> Task<void> {
    try {
      co_await sleepFor(Milliseconds(delayMs), token);
    } catch (const Cancelled&) {
      done.resolve({});
      co_return;  // the owner may be gone: nothing of it is touched
    }
    // Cleared before the round so that a round which finds itself too early can set a new timer. A
    // want() that arrives during the round can also set one.
    timerSet_ = false;
    // Takes the accumulated force flag and resets it, so it applies to this round only.
    const bool forced = std::exchange(pendingForce_, false);
    try {
      co_await requestKeys(forced);
    } catch (const std::exception&) {
      // The next missing key or forced round asks again.
    }
    done.resolve({});
  };
  spawn(withCaptures(std::move(fire)));
}

// Cancels any sleeping timer and waits on the most recent round's signal. Only the last timer's
// signal is held in timerDone_.
Task<void> ChatCrypto::close() {
  stopTimers_.cancel();
  if (timerDone_) {
    const Signal done = *timerDone_;
    co_await done;
  }
}

// Runs roundLocked through the manager's lock. Returns how many wanted keys were asked for, or 0
// when it is too early or no key is due.
Task<std::size_t> ChatCrypto::requestKeys(bool force) {
  std::function<Task<std::size_t>()> round = [this, force]() { return roundLocked(force); };
  co_return co_await manager_.lock().run(round);
}

// Lists the user's own devices, other than this one, that the trust view trusts; `force` is passed
// on to trustOf.
Task<std::vector<nlohmann::json>> ChatCrypto::trustedOwnDevices(bool force) {
  const TrustView trust = co_await manager_.trustOf(manager_.userId(), force);
  const Json devices = co_await manager_.devicesOf(manager_.userId());
  std::vector<Json> trusted;
  for (const Json& device : devices) {
    const std::string id = textField(device, "id");
    if (id != manager_.deviceId() && trust.trusts(id)) trusted.push_back(device);
  }
  co_return trusted;
}

// Rounds are spaced at least kRequestRoundGapMs apart. If the gap were 10 s and the last round
// began 3 s ago, a round is scheduled 7 s later and this one returns 0.
Task<std::size_t> ChatCrypto::roundLocked(bool force) {
  const std::int64_t started = now();
  if (lastRoundAt_ && started - *lastRoundAt_ < kRequestRoundGapMs) {
    scheduleRound(kRequestRoundGapMs - (started - *lastRoundAt_), force);
    co_return 0;
  }
  // Recorded before checking whether any key is due, so the gap is also kept after empty rounds.
  lastRoundAt_ = started;
  co_await loadWanted();
  std::vector<WantedKey*> taken;
  // Takes at most kRequestsPerRound keys from the front of the list, which holds the oldest. A key
  // qualifies if it was not asked within kRequestRepeatMs, or in any case when the round is
  // forced.
  for (WantedKey& key : *wanted_) {
    if (taken.size() == kRequestsPerRound) break;
    if (force || started - key.asked > kRequestRepeatMs) taken.push_back(&key);
  }
  if (taken.empty()) co_return 0;

  const std::vector<Json> own = co_await trustedOwnDevices(true);
  // Requests are collected per device, so a device asked for several keys gets them grouped into
  // shared messages.
  std::map<std::string, std::pair<Json, Json>> perDevice;  // device id to its record and requests
  const auto ask = [&](const Json& device, const WantedKey& key) {
    auto& [record, requests] = perDevice[textField(device, "id")];
    record = device;
    if (requests.is_null()) requests = Json::array();
    requests.push_back({{"chat_id", key.chatId}, {"session_id", key.sessionId}, {"sender_key", key.senderKey}});
  };
  for (const WantedKey* key : taken) {
    for (const Json& device : own) ask(device, *key);
    // The original sender is also asked, but only when it is another user with a named device.
    // That device must still list the same curve25519 key as the wanted sender key.
    if (key->senderUser.empty() || key->senderUser == manager_.userId() || key->senderDevice.empty()) continue;
    const Json devices = co_await manager_.devicesOf(key->senderUser);
    for (const Json& device : devices) {
      if (textField(device, "id") == key->senderDevice && textField(device, "curve25519") == key->senderKey) {
        ask(device, *key);
      }
    }
  }
  std::vector<OlmSendItem> items;
  for (const auto& [id, request] : perDevice) {
    const auto& [record, requests] = request;
    // Each device's requests are split into messages of at most kRequestsPerMessage; with a limit
    // of 2, five requests make three messages.
    for (Json& batch : batchesOf(requests, kRequestsPerMessage)) {
      items.push_back({record, {{"type", "key_request"}, {"requests", std::move(batch)}}});
    }
  }
  co_await manager_.olmSend(std::move(items));
  // Asked times are stamped only after olmSend returns, so a send that throws leaves these keys
  // due for the next round.
  for (WantedKey* key : taken) key->asked = started;
  co_await storeWanted();
  co_return taken.size();
}

Task<std::size_t> ChatCrypto::shareWithNewOwnDevices() {
  std::function<Task<std::size_t>()> locked = [this]() { return shareHistoryLocked(); };
  co_return co_await manager_.lock().run(locked);
}

// Finds the trusted own devices that are new and records every seen id. It then sends the newest
// kHistoryKeys inbound keys to the new devices as forwarded keys and returns how many devices were
// given history.
Task<std::size_t> ChatCrypto::shareHistoryLocked() {
  const std::vector<Json> candidates = co_await trustedOwnDevices(true);
  const Json devices = co_await manager_.devicesOf(manager_.userId());
  std::set<std::string> present;
  std::string ownCreated;
  for (const Json& device : devices) {
    present.insert(textField(device, "id"));
    if (textField(device, "id") == manager_.deviceId()) ownCreated = textField(device, "created_at");
  }
  const auto stored = co_await store().get(kOwnDevicesEntry);
  // No stored array means this device has never recorded its sibling devices.
  const bool first = !stored || !stored->is_array();
  std::set<std::string> known;
  if (!first) {
    for (const Json& id : *stored) {
      // Ids of devices the service no longer lists are left out of the rewritten record.
      if (id.is_string() && present.contains(id.get<std::string>())) known.insert(id.get<std::string>());
    }
  }
  std::vector<Json> fresh;
  for (const Json& device : candidates) {
    const std::string id = textField(device, "id");
    // On the first run only devices made after this one are new to it.
    const bool isNew = first ? textField(device, "created_at") > ownCreated : !known.contains(id);
    if (isNew) fresh.push_back(device);
    // Every candidate is recorded, new or not, so it is never treated as new again.
    known.insert(id);
  }
  // Written before any key is sent, so a device counts as known even if the send below throws.
  Value list = Json(known);
  co_await store().set(kOwnDevicesEntry, list);
  if (fresh.empty()) co_return 0;

  std::vector<StoredInbound> newest = co_await newestInbound(kHistoryKeys);
  Json keys = Json::array();
  for (const StoredInbound& held : newest) {
    const InboundGroupSession session = InboundGroupSession::unpickle(held.entry.pickle, pickleKey());
    // Each key is forwarded from the earliest index this device holds. Sessions for which
    // forwardedKey yields nothing are skipped.
    auto forwarded = forwardedKey(held.chatId, held.sessionId, held.entry, session, session.firstKnownIndex());
    if (forwarded) keys.push_back(std::move(*forwarded));
  }
  const std::vector<Json> batches = batchesOf(keys, kKeysPerForward);
  std::vector<OlmSendItem> items;
  for (const Json& device : fresh) {
    // Each new device receives every batch.
    for (const Json& batch : batches) items.push_back({device, {{"type", "forwarded_key"}, {"keys", batch}}});
  }
  co_await manager_.olmSend(std::move(items));
  co_return fresh.size();
}

}  // namespace velna::core
