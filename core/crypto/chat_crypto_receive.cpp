// ChatCrypto's reading of the mailbox: decrypting direct device messages,
// checking their sender, and the key messages of chats (room keys, key
// requests and forwarded keys).
#include <algorithm>

#include "core/crypto/chat_crypto.h"
#include "core/crypto/device_message.h"
#include "core/json/json_fields.h"

namespace velna::core {
namespace {

// Store keys for the mailbox cursor and for the flag set once any forwarded key is accepted.
const std::string kCursorEntry = "to-device-cursor";
const std::string kHistoryReceivedEntry = "history-received";

// A key message that is dropped; the text is for nobody but a debugger.
struct DroppedMessage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a key message carries its `session_key`.
enum class KeyForm { SignedByCreator, ExportedByForwarder };

// The inbound session of a key message's `session_key`. The key text is wiped.
std::optional<InboundGroupSession> sessionFromKey(const nlohmann::json& record, KeyForm form) {
  // Forwarded keys are in exported form and go through importKey, while room keys create a session
  // directly. A rejected key becomes nothing, and the key text is wiped either way.
  std::string key = textField(record, "session_key");
  std::optional<InboundGroupSession> session;
  try {
    session.emplace(form == KeyForm::ExportedByForwarder ? InboundGroupSession::importKey(key)
                                                         : InboundGroupSession::create(key));
  } catch (const CryptoModuleError&) {
    // An unusable key: the caller drops it.
  }
  wipe(key);
  return session;
}

// Keeps the chats in order of first arrival without duplicates.
void addChat(std::vector<std::string>& chats, const std::string& chatId) {
  if (std::find(chats.begin(), chats.end(), chatId) == chats.end()) chats.push_back(chatId);
}

}  // namespace

Task<std::vector<std::string>> ChatCrypto::processToDevice() {
  // An unconfirmed device reads nothing. topUp runs after the locked pass, once pre-key messages
  // may have used up one-time keys.
  const bool confirmed = co_await manager_.confirmDevice();
  if (!confirmed) co_return std::vector<std::string>{};
  std::function<Task<std::vector<std::string>>()> pass = [this]() { return receivePass(); };
  std::vector<std::string> chats = co_await manager_.lock().run(pass, {.urgent = true});
  co_await manager_.topUp();
  if (!chats.empty() && keysArrived_) keysArrived_(chats);
  co_return chats;
}

Task<std::vector<std::string>> ChatCrypto::receivePass() {
  std::vector<std::string> chats;
  Replies replies;
  const auto stored = co_await store().get(kCursorEntry);
  // A missing or non-integer cursor starts from 0.
  std::int64_t cursor = stored && stored->is_number_integer() ? stored->get<std::int64_t>() : 0;
  // Reads at most 20 pages of up to 200 messages each, 4000 per pass. A page shorter than 200 is
  // taken as the end.
  for (std::size_t page = 0; page < kMailboxPages; ++page) {
    const Answer answer = co_await manager_.api_.toDevice(cursor);
    const Json fetched = answer.value_or(Json());
    const Json& messages = listField(fetched, "messages");
    std::set<std::string> senders;
    for (const Json& message : messages) {
      const std::string sender = textField(message, "sender_user_id");
      if (!sender.empty()) senders.insert(sender);
    }
    std::vector<std::string> warmed(senders.begin(), senders.end());
    // Warms the device lists of every sender on the page once, before the messages are handled one
    // by one.
    co_await manager_.warm(std::move(warmed));
    for (const Json& message : messages) {
      try {
        co_await handleDeviceMessage(message, chats, replies);
      } catch (const std::exception&) {
        // A message that cannot be used is dropped; the cursor moves past it.
      }
    }
    const auto next = fetched.is_object() ? fetched.find("next") : fetched.end();
    // The cursor only moves forward and is stored after each page, so a failure on a later page
    // does not bring back messages already handled.
    if (next != fetched.end() && next->is_number_integer() && next->get<std::int64_t>() > cursor) {
      cursor = next->get<std::int64_t>();
      Value kept = cursor;
      co_await store().set(kCursorEntry, kept);
    }
    if (messages.size() < kMailboxPage) break;
  }
  if (cursor != 0) {
    // Lets the service drop what this device has now stored past.
    try {
      // The call repeats the read at the final cursor. Its answer is ignored.
      co_await manager_.api_.toDevice(cursor);
    } catch (const std::exception&) {
      // Only housekeeping.
    }
  }
  try {
    // All replies queued across pages go out in one send after the pass.
    co_await manager_.olmSend(std::move(replies));
  } catch (const std::exception&) {
    // Unanswered requests are asked again by their senders.
  }
  co_await forgetFound(chats);
  co_return chats;
}

Task<std::optional<nlohmann::json>> ChatCrypto::senderDevice(const std::string& userId, const std::string& deviceId) {
  // Tries the cached device list first, then a forced refresh, so a device added since the last
  // fetch is still found. Nothing is returned if both lists lack it.
  for (const bool force : {false, true}) {
    const Json devices = co_await manager_.devicesOf(userId, force);
    for (const Json& device : devices) {
      if (textField(device, "id") == deviceId) co_return device;
    }
  }
  co_return std::nullopt;
}

Task<void> ChatCrypto::handleDeviceMessage(const Json& message, std::vector<std::string>& chats, Replies& replies) {
  const std::optional<IncomingDeviceMessage> incoming = readIncoming(message);
  if (!incoming || incoming->senderUser.empty() || incoming->senderDevice.empty()) {
    throw DroppedMessage("unknown sender device");
  }
  const auto device = co_await senderDevice(incoming->senderUser, incoming->senderDevice);
  // The device must exist in the sender's list and its curve25519 key must equal the message's
  // sender key.
  if (!device || textField(*device, "curve25519") != incoming->senderKey || incoming->senderKey.empty()) {
    throw DroppedMessage("unknown sender device");
  }

  const OlmMessage olm = incoming->olm();
  const bool preKey = incoming->type == kPreKeyMessage;
  std::optional<std::string> plaintext;
  std::vector<Session> sessions = co_await manager_.loadOlmSessions(incoming->senderKey);
  // For a pre-key message, only sessions that match it are tried. The first session that decrypts
  // is saved with its advanced state, and the loop stops.
  for (Session& session : sessions) {
    if (preKey && !session.matchesPreKey(incoming->senderKey, olm)) continue;
    try {
      plaintext = session.decrypt(olm);
    } catch (const CryptoModuleError&) {
      continue;
    }
    co_await manager_.saveOlmSession(incoming->senderKey, session);
    break;
  }
  sessions.clear();
  // A normal message that no session decrypts is dropped. A pre-key message instead creates a new
  // inbound session from the account.
  if (!plaintext) {
    if (!preKey) throw DroppedMessage("no session");
    Account account = co_await manager_.loadAccount();
    InboundCreation created = account.createInboundSession(incoming->senderKey, olm);
    Session session = created.takeSession();
    co_await manager_.saveOlmSession(incoming->senderKey, session);
    // Storing the account keeps the removed one-time key gone after a restart.
    co_await manager_.storeAccount(account);  // its one-time key is used up
    plaintext = created.plaintext;
  }

  const KeyMessageParties parties{incoming->senderUser, incoming->senderDevice, textField(*device, "ed25519"),
                                  manager_.deviceId(), manager_.ed25519()};
  // readKeyMessage gets both ends' identities, and no body means the plaintext did not match them.
  std::optional<Json> body = readKeyMessage(*plaintext, parties);
  wipe(*plaintext);
  if (!body) throw DroppedMessage("key message does not match its sender");

  const TrustView trust = co_await manager_.trustOf(incoming->senderUser);
  const Sender sender{incoming->senderUser, incoming->senderDevice, *device, trust.trusts(incoming->senderDevice)};
  const std::string type = textField(*body, "type");
  if (type == "m.room_key") {
    co_await importRoomKey(*body, sender, incoming->senderKey, chats);
  } else if (type == "key_request") {
    // Key requests from devices the user's trust view does not trust are ignored without an error.
    if (sender.trusted) co_await answer(*body, sender, replies);
  } else if (type == "forwarded_key") {
    co_await acceptForwarded(*body, sender, chats);
  } else if (type != "backup_keys" && type != "backup_key_request" && type != "backup_keys_ack" &&
             type != "escrow_choice" && type != "self_signing_key") {
    // The backup and signing-key messages belong to the backup and trust
    // work, which takes them from the same pass once it exists here.
    throw DroppedMessage("unknown key message");
  }
}

Task<void> ChatCrypto::importRoomKey(const Json& body, const Sender& sender, const std::string& senderKey,
                                     std::vector<std::string>& chats) {
  const std::string chatId = textField(body, "chat_id");
  const std::string sessionId = textField(body, "session_id");
  // The session id derived from the key must equal the claimed one, so a key cannot be filed under
  // another session.
  const std::optional<InboundGroupSession> session = sessionFromKey(body, KeyForm::SignedByCreator);
  if (!session) throw DroppedMessage("invalid session key");
  if (chatId.empty() || session->sessionId() != sessionId) throw DroppedMessage("session id mismatch");
  std::optional<InboundEntry> entry = co_await loadInbound(chatId, sessionId);
  // An existing entry is never replaced by a room key. It only loses its unverified mark when a
  // trusted device with the same sender key sends it again.
  if (entry) {
    if (entry->unverified && sender.trusted && entry->senderKey == senderKey) {
      entry->unverified = false;
      co_await saveInbound(chatId, sessionId, std::move(*entry));
    }
  } else {
    InboundEntry made;
    made.pickle = session->pickle(pickleKey());
    made.senderKey = senderKey;
    made.senderUserId = sender.user;
    made.senderDeviceId = sender.device;
    made.unverified = !sender.trusted;
    co_await saveInbound(chatId, sessionId, std::move(made));
  }
  addChat(chats, chatId);
}

Task<bool> ChatCrypto::memberOf(const std::string& chatId, const std::string& userId) {
  // A membership check from the options overrides the default. The default fetches the chat
  // record, and any failure or missing chat counts as not a member.
  if (options_.isMember) co_return co_await options_.isMember(chatId, userId);
  try {
    const Answer chat = co_await manager_.api_.chat(chatId);
    if (!chat) co_return false;
    // A reference into the answer itself, which lives as long as it is read.
    const Json& members = listField(*chat, "members");
    co_return std::any_of(members.begin(), members.end(), [&](const Json& member) {
      return member.is_object() && textField(member.value("user", Json()), "id") == userId;
    });
  } catch (const std::exception&) {
    co_return false;
  }
}

// Answers at most 200 requests and sends the keys in batches of 40 per forwarded_key message.
Task<void> ChatCrypto::answer(const Json& body, const Sender& sender, Replies& replies) {
  const bool own = sender.user == manager_.userId();
  const Json& requests = listField(body, "requests");
  Json keys = Json::array();
  const std::size_t count = std::min(requests.size(), kAnsweredPerMessage);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& request = requests[i];
    const std::string chatId = textField(request, "chat_id");
    const std::string sessionId = textField(request, "session_id");
    const auto entry = co_await loadInbound(chatId, sessionId);
    // The request's sender key must match the entry's, so a request naming the wrong creator gets
    // nothing.
    if (!entry || entry->senderKey != textField(request, "sender_key")) continue;
    InboundGroupSession session = InboundGroupSession::unpickle(entry->pickle, pickleKey());
    std::uint32_t from = session.firstKnownIndex();
    if (!own) {
      // Another user gets only this device's own sessions, from when that user was given them.
      if (entry->senderDeviceId != manager_.deviceId() || !entry->sharedAt.is_object()) continue;
      const auto sharedAt = entry->sharedAt.find(sender.user);
      if (sharedAt == entry->sharedAt.end() || !sharedAt->is_number_integer() || sharedAt->get<std::int64_t>() < 0) {
        continue;
      }
      const auto sharedIndex = static_cast<std::uint32_t>(sharedAt->get<std::int64_t>());
      const bool member = co_await memberOf(chatId, sender.user);
      if (!member) continue;
      // For example, if the first known index is 0 and the user was given the key at 12, export
      // starts at 12.
      from = std::max(from, sharedIndex);
    }
    if (auto forwarded = forwardedKey(chatId, sessionId, *entry, session, from)) keys.push_back(std::move(*forwarded));
  }
  for (Json& batch : batchesOf(keys, kKeysPerForward)) {
    replies.push_back({sender.record, {{"type", "forwarded_key"}, {"keys", std::move(batch)}}});
  }
}

// Accepts at most 1000 keys per message.
Task<void> ChatCrypto::acceptForwarded(const Json& body, const Sender& sender, std::vector<std::string>& chats) {
  const bool own = sender.user == manager_.userId();
  const std::string senderCurve = textField(sender.record, "curve25519");
  const Json& keys = listField(body, "keys");
  bool accepted = false;
  const std::size_t count = std::min(keys.size(), kForwardedAccepted);
  for (std::size_t i = 0; i < count; ++i) {
    const Json& key = keys[i];
    const std::string senderKey = textField(key, "sender_key");
    const std::string originDevice = textField(key, "sender_device");
    // Another user may forward only sessions its own device created.
    if (!own && (originDevice != sender.device || senderKey != senderCurve)) continue;
    const std::string chatId = textField(key, "chat_id");
    const std::string sessionId = textField(key, "session_id");
    const std::optional<InboundGroupSession> session = sessionFromKey(key, KeyForm::ExportedByForwarder);
    if (!session || chatId.empty() || session->sessionId() != sessionId) continue;
    std::optional<InboundEntry> existing = co_await loadInbound(chatId, sessionId);
    if (existing) {
      const InboundGroupSession held = InboundGroupSession::unpickle(existing->pickle, pickleKey());
      // An existing entry is replaced only by one with the same sender key that reaches further
      // back. For example, if the held session starts at 10, a key from 3 is taken and a key from
      // 10 is skipped.
      if (existing->senderKey != senderKey || session->firstKnownIndex() >= held.firstKnownIndex()) continue;
    }
    const auto unverifiedFlag = key.find("unverified");
    InboundEntry entry;
    entry.pickle = session->pickle(pickleKey());
    entry.senderKey = senderKey;
    // The forwarded sender user is believed only when one's own user forwards. For another user it
    // is that user.
    entry.senderUserId = own ? textField(key, "sender_user") : sender.user;
    entry.senderDeviceId = originDevice;
    entry.forwarded = true;
    // sharedAt carries over, so replacing an entry keeps the record of who was given this device's
    // session.
    entry.sharedAt = existing ? existing->sharedAt : Json();
    // The entry is unverified when the forwarding device is untrusted or when the key itself says
    // so.
    entry.unverified = !sender.trusted || (unverifiedFlag != key.end() && unverifiedFlag->is_boolean() &&
                                           unverifiedFlag->get<bool>());
    co_await saveInbound(chatId, sessionId, std::move(entry));
    addChat(chats, chatId);
    accepted = true;
  }
  if (accepted) {
    // The flag is set once any key is accepted and is never cleared here.
    Value received = true;
    co_await store().set(kHistoryReceivedEntry, received);
  }
}

Task<bool> ChatCrypto::receivedHistory() {
  const auto stored = co_await store().get(kHistoryReceivedEntry);
  co_return stored && stored->is_boolean() && stored->get<bool>();
}

}  // namespace velna::core
