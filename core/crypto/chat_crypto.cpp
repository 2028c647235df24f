// ChatCrypto: outbound sessions, key sharing, the inbound store and
// decryption.
#include "core/crypto/chat_crypto.h"

#include <algorithm>

#include "core/content/validator.h"
#include "core/crypto/chat_envelope.h"
#include "core/json/json_fields.h"
#include "core/json/wall_clock.h"

namespace velna::core {
namespace {

// Collects distinct user ids from `members` entries shaped {user: {id}}. Entries that are not
// objects or have no id are skipped, and the set folds duplicates, so a user listed twice is
// shared keys once.
std::set<std::string> memberIds(const nlohmann::json& chat) {
  std::set<std::string> ids;
  for (const nlohmann::json& member : listField(chat, "members")) {
    const std::string id = member.is_object() ? textField(member.value("user", nlohmann::json()), "id") : "";
    if (!id.empty()) ids.insert(id);
  }
  return ids;
}

}  // namespace

ChatCrypto::ChatCrypto(CryptoManager& manager, ChatCryptoOptions options)
    : manager_(manager), options_(std::move(options)) {}

// Cancelling only stops the request timer. A round already running is not waited for here.
ChatCrypto::~ChatCrypto() { stopTimers_.cancel(); }

// A clock in the options wins, so every `at` and `createdAt` this class writes follows it.
std::int64_t ChatCrypto::now() const {
  if (options_.now) return options_.now();
  return wallClockMs();
}

// The cache is bounded by emptying it all at once. Adding a new key when 64 are held clears the
// map first, while rewriting a key already present never clears it. Any rewrite drops that key's
// unpickled session, so the next decrypt reopens it from the new pickle.
void ChatCrypto::keepRecent(const std::string& key, const InboundEntry& entry) {
  if (recentInbound_.size() >= kRecentInbound && !recentInbound_.contains(key)) recentInbound_.clear();
  recentInbound_[key] = RecentInbound{entry, std::nullopt};
}

// Re-caches the entry and unpickles its session beside it. The returned reference points into the
// map, so it is used before any further keepRecent for this key or a cache clear.
InboundGroupSession& ChatCrypto::openInbound(const std::string& key, const InboundEntry& entry) {
  keepRecent(key, entry);
  RecentInbound& recent = recentInbound_.at(key);
  recent.session.emplace(InboundGroupSession::unpickle(entry.pickle, pickleKey()));
  return *recent.session;
}

void ChatCrypto::forgetDevices(std::optional<std::string> userId) { manager_.forgetDevices(std::move(userId)); }

// ---- Inbound entries ---------------------------------------------------------

Task<std::optional<InboundEntry>> ChatCrypto::loadInbound(const std::string& chatId, const std::string& sessionId) {
  const std::string key = inboundKey(chatId, sessionId);
  // A cached copy is returned without reading the store, since saveInbound updates the cache after
  // each store write.
  if (const auto cached = recentInbound_.find(key); cached != recentInbound_.end()) co_return cached->second.entry;
  const auto stored = co_await store().get(key);
  // A write that finished meanwhile left the newer copy.
  if (const auto cached = recentInbound_.find(key); cached != recentInbound_.end()) co_return cached->second.entry;
  // A stored value that readInbound rejects is treated like a missing entry, and nothing is cached
  // for it.
  std::optional<InboundEntry> entry = stored ? readInbound(*stored) : std::nullopt;
  if (entry) keepRecent(key, *entry);
  co_return entry;
}

Task<void> ChatCrypto::saveInbound(const std::string& chatId, const std::string& sessionId, InboundEntry entry) {
  // The write time is stamped here and drives newestInbound's order. The cache is updated only
  // after the store write returns, so a throwing write leaves it as it was.
  entry.at = now();
  Value value = inboundJson(entry);
  const std::string key = inboundKey(chatId, sessionId);
  co_await store().set(key, value);
  keepRecent(key, entry);
  if (options_.onNotificationKey) options_.onNotificationKey(notificationKey(chatId, sessionId, entry));
}

// Unpickles a fresh session rather than the cached one, so the export does not depend on how far
// decryption has moved the cached ratchet. A failed export leaves `key` as an empty string.
nlohmann::json ChatCrypto::notificationKey(const std::string& chatId, const std::string& sessionId,
                                           const InboundEntry& entry) const {
  const InboundGroupSession session = InboundGroupSession::unpickle(entry.pickle, pickleKey());
  std::optional<std::string> exported = session.exportAt(session.firstKnownIndex());
  Json record = {{"chat_id", chatId},
                 {"session_id", sessionId},
                 {"sender_key", entry.senderKey},
                 {"sender_user_id", entry.senderUserId},
                 {"sender_device_id", entry.senderDeviceId},
                 {"key", exported.value_or("")},
                 {"at", entry.at}};
  if (exported) wipe(*exported);
  return record;
}

Task<std::vector<nlohmann::json>> ChatCrypto::notificationKeys(std::size_t limit) {
  const std::vector<StoredInbound> entries = co_await newestInbound(limit);
  std::vector<Json> records;
  for (const StoredInbound& stored : entries) {
    records.push_back(notificationKey(stored.chatId, stored.sessionId, stored.entry));
  }
  co_return records;
}

Task<std::vector<ChatCrypto::StoredInbound>> ChatCrypto::newestInbound(std::size_t limit) {
  // Reads every stored entry under the "in:" prefix, parses chat and session ids from each key,
  // and skips values readInbound rejects.
  const std::vector<std::pair<std::string, Value>> stored = co_await store().entries("in:");
  std::vector<StoredInbound> entries;
  for (const auto& [storeKey, value] : stored) {
    auto entry = readInbound(value);
    // "in:" + chat id + ":" + session id; session ids hold no colon.
    const std::size_t split = storeKey.rfind(':');
    // With "in:c1:s9" the last colon is at 5, giving chat "c1" (3 characters in, length 2) and
    // session "s9". A split at 3 or less means an empty or missing chat id.
    if (!entry || split <= 3) continue;
    entries.push_back({storeKey.substr(3, split - 3), storeKey.substr(split + 1), std::move(*entry)});
  }
  // The stable sort keeps store order among equal times. The limit is applied after sorting, so
  // the newest entries survive.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StoredInbound& a, const StoredInbound& b) { return a.entry.at > b.entry.at; });
  if (entries.size() > limit) entries.resize(limit);
  co_return entries;
}

std::optional<nlohmann::json> ChatCrypto::forwardedKey(const std::string& chatId, const std::string& sessionId,
                                                      const InboundEntry& entry, const InboundGroupSession& session,
                                                      std::uint32_t from) {
  // The exported key text is wiped once copied into the record. The record itself still carries
  // it.
  std::optional<std::string> exported = session.exportAt(from);
  if (!exported) return std::nullopt;
  Json key = {{"chat_id", chatId},
              {"session_id", sessionId},
              {"sender_key", entry.senderKey},
              {"session_key", *exported},
              {"sender_user", entry.senderUserId},
              {"sender_device", entry.senderDeviceId},
              {"unverified", entry.unverified}};
  wipe(*exported);
  return key;
}

// ---- Outbound sessions and sharing --------------------------------------------

Task<ChatCrypto::Outbound> ChatCrypto::outboundFor(std::string chatId, std::set<std::string> members) {
  const std::string key = outboundKey(chatId);
  // The outbound state is keyed per chat only. The device that owns it is kept in the state and
  // reconciled below.
  const auto stored = co_await store().get(key);
  std::optional<OutboundState> state = stored ? readOutbound(*stored) : std::nullopt;
  std::optional<GroupSession> session;
  std::string creator;
  if (state) {
    try {
      session.emplace(GroupSession::unpickle(state->pickle, pickleKey()));
    } catch (const CryptoModuleError&) {
      state.reset();  // a state that no longer opens is replaced
    }
  }
  // A state with an empty device id does not say which device created it. The creator is then
  // taken from the session's inbound entry, and stays empty if that entry is missing.
  if (state && state->deviceId.empty()) {
    const std::string sessionId = session->sessionId();
    const auto entry = co_await loadInbound(chatId, sessionId);
    if (entry) creator = entry->senderDeviceId;
  }
  // On replacement, both session and state start fresh. sharedWith and sharedAt are empty, so the
  // share below sends the new key to the whole current membership. The matching inbound entry is
  // saved before any message is encrypted under it.
  if (replacementReason(state, members, manager_.deviceId(), creator, now())) {
    session.emplace(GroupSession::create());
    state.emplace();
    state->createdAt = now();
    // This device reads its own messages through an inbound entry like any other.
    InboundGroupSession inbound = InboundGroupSession::create(session->sessionKey());
    InboundEntry entry;
    entry.pickle = inbound.pickle(pickleKey());
    entry.senderKey = manager_.curve25519();
    entry.senderUserId = manager_.userId();
    entry.senderDeviceId = manager_.deviceId();
    const std::string sessionId = session->sessionId();
    co_await saveInbound(chatId, sessionId, std::move(entry));
  }
  // Members are overwritten on each call, so sharing follows the chat's current membership.
  state->members = std::move(members);
  state->deviceId = manager_.deviceId();
  Outbound outbound{std::move(*session), std::move(*state)};
  // The sharedWith changes made by share reach the store only when the caller stores this outbound
  // afterwards.
  co_await share(chatId, outbound);
  co_return outbound;
}

Task<void> ChatCrypto::share(const std::string& chatId, Outbound& outbound) {
  std::vector<OlmSendItem> items;
  std::map<std::string, std::string> userOf;  // device id to user id
  // The index is read before this call encrypts anything, so a user first given the key here is
  // recorded as reading from that index. For example, a session at index 12 records sharedAt[user]
  // = 12.
  const std::uint32_t index = outbound.session.messageIndex();
  std::string sessionKey = outbound.session.sessionKey();
  const Json body = {{"type", "m.room_key"},
                     {"chat_id", chatId},
                     {"session_id", outbound.session.sessionId()},
                     {"session_key", sessionKey}};
  // The key text is wiped once copied into the body, which still holds it for sending.
  wipe(sessionKey);
  for (const std::string& member : outbound.state.members) {
    const TrustView trust = co_await manager_.trustOf(member);
    const Json devices = co_await manager_.devicesOf(member);
    for (const Json& device : devices) {
      const std::string id = textField(device, "id");
      // Skips this device, devices already given this session, and devices the member's trust view
      // does not trust. Skipped untrusted devices are reconsidered on every later share.
      if (id.empty() || id == manager_.deviceId() || outbound.state.sharedWith.contains(id)) continue;
      if (!trust.trusts(id)) continue;
      items.push_back({device, body});
      userOf[id] = member;
    }
  }
  if (items.empty()) co_return;
  // Only the device ids olmSend reports as reached are marked shared, so unreached devices are
  // tried again on the next share.
  const std::set<std::string> given = co_await manager_.olmSend(std::move(items));
  bool newUsers = false;
  for (const std::string& id : given) {
    outbound.state.sharedWith.insert(id);
    const std::string& user = userOf[id];
    // Only a user's first share sets sharedAt, and later devices of that user leave it unchanged.
    // answer uses this value as the lowest index it exports to that user.
    if (!outbound.state.sharedAt.contains(user)) {
      outbound.state.sharedAt[user] = index;
      newUsers = true;
    }
  }
  // The inbound entry mirrors sharedAt because key requests are answered from inbound entries.
  // When the entry is missing, the mirror is skipped.
  if (!newUsers) co_return;
  const std::string sessionId = outbound.session.sessionId();
  auto entry = co_await loadInbound(chatId, sessionId);
  if (!entry) co_return;
  entry->sharedAt = outbound.state.sharedAt;
  co_await saveInbound(chatId, sessionId, std::move(*entry));
}

Task<void> ChatCrypto::storeOutbound(const std::string& chatId, const Outbound& outbound) {
  // Works on a copy and writes a fresh pickle, so the stored state holds the session's ratchet as
  // it is now.
  OutboundState state = outbound.state;
  state.pickle = outbound.session.pickle(pickleKey());
  Value value = outboundJson(state);
  const std::string key = outboundKey(chatId);
  co_await store().set(key, value);
}

Task<ChatCrypto::Json> ChatCrypto::encrypt(const Json& chat, const Json& content) {
  const std::string chatId = textField(chat, "id");
  const std::set<std::string> members = memberIds(chat);
  Json payload = content;
  // Readiness and warming the members' device lists happen outside the lock. Choosing, sharing,
  // encrypting and storing run under it as one urgent step.
  co_await manager_.ready();
  std::vector<std::string> warmed(members.begin(), members.end());
  co_await manager_.warm(std::move(warmed));
  // The lambda captures copies, because the lock may start it after this coroutine has suspended
  // and its reference parameters may no longer be valid.
  std::function<Task<Json>()> locked = [this, chatId, members, payload]() {
    return encryptLocked(chatId, members, payload);
  };
  co_return co_await manager_.lock().run(locked, {.urgent = true});
}

Task<ChatCrypto::Json> ChatCrypto::encryptLocked(std::string chatId, std::set<std::string> members, Json content) {
  Outbound outbound = co_await outboundFor(chatId, std::move(members));
  // The chat id is bound into the plaintext, and decryptLocked rejects a payload whose chat id
  // differs from the stored message's.
  std::string plaintext = payloadText(chatId, content);
  const ChatEnvelope envelope{outbound.session.sessionId(), manager_.curve25519(), manager_.deviceId(),
                              outbound.session.encrypt(plaintext)};
  wipe(plaintext);
  // The message count and the advanced session are written together in one store write.
  ++outbound.state.count;
  co_await storeOutbound(chatId, outbound);
  co_return envelopeJson(envelope);
}

Task<void> ChatCrypto::prepare(const Json& chat) {
  const std::string chatId = textField(chat, "id");
  const std::set<std::string> members = memberIds(chat);
  co_await manager_.ready();
  std::vector<std::string> warmed(members.begin(), members.end());
  co_await manager_.warm(std::move(warmed));
  std::function<Task<bool>()> locked = [this, chatId, members]() -> Task<bool> {
    const Outbound outbound = co_await outboundFor(chatId, members);
    co_await storeOutbound(chatId, outbound);
    co_return true;
  };
  co_await manager_.lock().run(locked);
}

// Deleting the stored state leaves the next outboundFor without one, so a new session goes out.
// The old session's inbound entry is kept, so earlier messages still decrypt.
Task<void> ChatCrypto::rotate(std::string chatId) {
  std::function<Task<bool>()> locked = [this, chatId]() -> Task<bool> {
    const std::string key = outboundKey(chatId);
    co_await store().remove(key);
    co_return true;
  };
  co_await manager_.lock().run(locked);
}

// ---- Decryption ----------------------------------------------------------------

Task<DecryptOutcome> ChatCrypto::decrypt(const Json& storedMessage) {
  Json message = storedMessage;
  // The message is captured by value so the locked step does not depend on the caller's object.
  std::function<Task<DecryptOutcome>()> locked = [this, message]() { return decryptLocked(message); };
  co_return co_await manager_.lock().run(locked, {.urgent = true});
}

Task<bool> ChatCrypto::sameSender(const std::string& entryUser, const std::string& messageSender) {
  if (entryUser == messageSender) co_return true;
  // An account merged into the sender's answers with the sender's id.
  if (!mergedInto_.contains(entryUser)) {
    std::optional<std::string> into;
    try {
      const Answer answer = co_await manager_.api_.user(entryUser);
      const std::string id = textField(answer.value_or(Json()), "id");
      if (!id.empty()) into = id;
    } catch (const std::exception&) {
      // No answer counts as not merged.
    }
    mergedInto_[entryUser] = into;
  }
  const auto& into = mergedInto_[entryUser];
  co_return into && *into == messageSender && *into != entryUser;
}

Task<DecryptOutcome> ChatCrypto::decryptLocked(Json message) {
  // Messages that are not objects, that have a missing or null envelope, or that have deleted:
  // true all report Deleted.
  const auto deleted = message.is_object() ? message.find("deleted") : message.end();
  const auto envelopeField = message.is_object() ? message.find("envelope") : message.end();
  if ((deleted != message.end() && deleted->is_boolean() && deleted->get<bool>()) || envelopeField == message.end() ||
      envelopeField->is_null()) {
    co_return DecryptOutcome::failed(DecryptKind::Deleted);
  }
  const std::optional<ChatEnvelope> envelope = readEnvelope(*envelopeField);
  if (!envelope) co_return DecryptOutcome::failed(DecryptKind::Invalid);
  const std::string chatId = textField(message, "chat_id");
  const std::string messageId = textField(message, "id");
  const std::string senderId = textField(message, "sender_id");
  const std::string senderDevice = textField(message, "sender_device_id");

  const auto entry = co_await loadInbound(chatId, envelope->sessionId);
  if (!entry) {
    // The key is recorded as wanted, using the message's device or else the envelope's. A wanted
    // session marked lost is then reported as Lost instead of MissingKey.
    WantedKey key{chatId, envelope->sessionId, envelope->senderKey, senderId,
                  senderDevice.empty() ? envelope->deviceId : senderDevice};
    co_await want(std::move(key));
    for (const WantedKey& wanted : *wanted_) {
      if (wanted.sessionId == envelope->sessionId && wanted.lost) co_return DecryptOutcome::failed(DecryptKind::Lost);
    }
    co_return DecryptOutcome::failed(DecryptKind::MissingKey);
  }
  const bool sender = co_await sameSender(entry->senderUserId, senderId);
  // The entry's sender key must equal the envelope's, its user must be the sender (directly or
  // through a merge), and its device must be the message's device when one is given.
  if (entry->senderKey != envelope->senderKey || !sender ||
      (!senderDevice.empty() && senderDevice != entry->senderDeviceId)) {
    co_return DecryptOutcome::failed(DecryptKind::Invalid);
  }
  // A lost pickle key is the one failure that is not the message's. The open
  // session is kept: its ratchet stays where the last message left it, so the
  // next message of a run does not advance it again from the first index.
  const std::string key = inboundKey(chatId, envelope->sessionId);
  const auto recent = recentInbound_.find(key);
  // The cached session is reused only when it was opened from the entry's current pickle.
  // Otherwise a fresh one is opened and cached.
  InboundGroupSession& session = recent != recentInbound_.end() && recent->second.session &&
                                         recent->second.entry.pickle == entry->pickle
                                     ? *recent->second.session
                                     : openInbound(key, *entry);
  std::optional<DecryptedGroup> decrypted;
  try {
    decrypted.emplace(session.decrypt(envelope->ciphertext));
  } catch (const CryptoModuleError&) {
    co_return DecryptOutcome::failed(DecryptKind::Invalid);
  }
  // Keys the record per session and message index, for example "seen:s9:17".
  const std::string seenKey = "seen:" + envelope->sessionId + ":" + std::to_string(decrypted->messageIndex);
  // The first decryption of an index records the message in one step; only
  // a later one reads whose it was.
  Value first = messageId;
  // When add does not insert, the recorded id decides the case. A different message id means a
  // replay. The same id is this message decrypted again and passes. A record gone between the two
  // calls is written again.
  if (!co_await store().add(seenKey, first)) {
    const auto seen = co_await store().get(seenKey);
    if (seen && !(seen->is_string() && seen->get<std::string>() == messageId)) {
      wipe(decrypted->plaintext);
      co_return DecryptOutcome::failed(DecryptKind::Replay);
    }
    if (!seen) co_await store().set(seenKey, first);
  }
  std::optional<ChatPayload> payload = readPayload(decrypted->plaintext);
  wipe(decrypted->plaintext);
  // A chat id mismatch catches an envelope copied into a different chat.
  if (!payload || payload->chatId != chatId) co_return DecryptOutcome::failed(DecryptKind::Invalid);
  std::optional<Content> content = validateContent(payload->content);
  // Content that decrypts but fails validation is Malformed, which is kept apart from Invalid.
  if (!content) co_return DecryptOutcome::failed(DecryptKind::Malformed);
  const KeyTrust trust = entry->unverified ? KeyTrust::Unverified : KeyTrust::Verified;
  co_return DecryptOutcome::decrypted(std::move(*content), trust);
}

}  // namespace velna::core
