// ChatCrypto: the group keys of chats, on top of the CryptoManager's device.
// Each chat has one outbound Megolm session per device, replaced after 100
// messages, 7 days, a member leaving or a new device id, and shared lazily
// (from the current index) with the members' trusted devices through direct
// device messages. Received keys are kept as inbound entries; decryption
// checks the key's sender and replays. Missing keys are asked for from the
// user's trusted devices and the sender's device. This is the interface the
// messaging code uses for everything encrypted in a chat.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/crypto_manager.h"
#include "core/crypto/decrypt_outcome.h"
#include "core/crypto/group_key_state.h"
#include "core/crypto/group_session.h"
#include "core/crypto/inbound_group_session.h"
#include "core/runtime/cancellation.h"
#include "core/runtime/deferred.h"
#include "core/runtime/task.h"

namespace velna::core {

inline constexpr std::int64_t kRequestRoundGapMs = 5000;
inline constexpr std::int64_t kRequestRepeatMs = 10 * 60 * 1000;
inline constexpr std::int64_t kFirstRoundDelayMs = 500;
inline constexpr std::size_t kRequestsPerRound = 200;
inline constexpr std::size_t kRequestsPerMessage = 100;
inline constexpr std::size_t kAnsweredPerMessage = 200;
inline constexpr std::size_t kKeysPerForward = 40;
inline constexpr std::size_t kForwardedAccepted = 1000;
inline constexpr std::size_t kHistoryKeys = 1000;
inline constexpr std::size_t kMailboxPages = 20;
inline constexpr std::size_t kMailboxPage = 200;

struct ChatCryptoOptions {
  // Whether a user is still in a chat, asked before answering another
  // user's key request; by default the service's chat record decides.
  std::function<Task<bool>(std::string chatId, std::string userId)> isMember{};
  // Receives the notification-key record of every inbound entry written.
  std::function<void(const nlohmann::json& record)> onNotificationKey{};
  // Wall-clock milliseconds; the system clock by default.
  std::function<std::int64_t()> now{};
};

class ChatCrypto {
 public:
  using Json = nlohmann::json;
  // Chat ids for which new group keys were stored.
  using KeysArrived = std::function<void(const std::vector<std::string>& chatIds)>;

  explicit ChatCrypto(CryptoManager& manager, ChatCryptoOptions options = {});
  ChatCrypto(const ChatCrypto&) = delete;
  ChatCrypto& operator=(const ChatCrypto&) = delete;
  // close() must have finished first when a request round may be running.
  ~ChatCrypto();

  // The envelope of {`chat_id`, `content`} under the chat's outbound
  // session. `chat` carries `id` and the full `members` (each `user.id`).
  Task<Json> encrypt(const Json& chat, const Json& content);
  // A stored message {`id`, `chat_id`, `sender_id`, `sender_device_id`,
  // `deleted`, `envelope`}. Every fault of the message or its key is an
  // outcome; only a stored entry that does not unpickle raises.
  Task<DecryptOutcome> decrypt(const Json& storedMessage);
  // A current outbound session exists and has been shared, without sending.
  Task<void> prepare(const Json& chat);
  // The next message of the chat goes out under a new session.
  Task<void> rotate(std::string chatId);
  void forgetDevices(std::optional<std::string> userId = std::nullopt);

  // Reads the mailbox and handles every key message in it; answers the
  // chats with new keys and tells the listener about them.
  Task<std::vector<std::string>> processToDevice();
  void onKeysArrived(KeysArrived listener) { keysArrived_ = std::move(listener); }

  // A request round now (subject to the 5-second gap); the number of wanted
  // keys asked for.
  Task<std::size_t> requestKeys(bool force);
  // The session ids still wanted.
  Task<std::vector<std::string>> waitingFor();
  // Gives the user's newly seen trusted devices the group keys held here;
  // the number of devices given them.
  Task<std::size_t> shareWithNewOwnDevices();
  Task<bool> receivedHistory();
  // The notification-key records of the newest inbound entries.
  Task<std::vector<Json>> notificationKeys(std::size_t limit = kHistoryKeys);

  // Stops the request timer and waits until a scheduled round has ended.
  Task<void> close();

 private:
  struct Outbound {
    GroupSession session;
    OutboundState state;
  };
  struct Sender {
    std::string user;
    std::string device;
    Json record;  // the device record from the user's list
    bool trusted = false;
  };
  struct StoredInbound {
    std::string chatId;
    std::string sessionId;
    InboundEntry entry;
  };
  // Replies queued while handling a mailbox page, sent after the pass.
  using Replies = std::vector<OlmSendItem>;

  std::int64_t now() const;
  Database& store() { return manager_.store_; }
  ByteView pickleKey() const { return manager_.pickleKey_.view(); }

  Task<Outbound> outboundFor(std::string chatId, std::set<std::string> members);
  Task<void> share(const std::string& chatId, Outbound& outbound);
  Task<void> storeOutbound(const std::string& chatId, const Outbound& outbound);
  Task<Json> encryptLocked(std::string chatId, std::set<std::string> members, Json content);
  Task<DecryptOutcome> decryptLocked(Json message);
  Task<bool> sameSender(const std::string& entryUser, const std::string& messageSender);

  Task<std::optional<InboundEntry>> loadInbound(const std::string& chatId, const std::string& sessionId);
  // Every inbound entry is written through saveInbound, which keeps the
  // copies of the recently used ones current: decrypting a run of messages
  // of one session reads its entry from the store and unpickles it once.
  void keepRecent(const std::string& key, const InboundEntry& entry);
  InboundGroupSession& openInbound(const std::string& key, const InboundEntry& entry);
  Task<void> saveInbound(const std::string& chatId, const std::string& sessionId, InboundEntry entry);
  // Newest first by the time they were written.
  Task<std::vector<StoredInbound>> newestInbound(std::size_t limit);
  // {`chat_id`, `session_id`, `sender_key`, `sender_user_id`,
  // `sender_device_id`, `key`: exported from the first known index, `at`}.
  Json notificationKey(const std::string& chatId, const std::string& sessionId, const InboundEntry& entry) const;

  // A "forwarded_key" entry exporting the session from `from`; nothing when
  // the session does not reach back that far.
  static std::optional<Json> forwardedKey(const std::string& chatId, const std::string& sessionId,
                                          const InboundEntry& entry, const InboundGroupSession& session,
                                          std::uint32_t from);
  Task<std::vector<std::string>> receivePass();
  Task<void> handleDeviceMessage(const Json& message, std::vector<std::string>& chats, Replies& replies);
  Task<std::optional<Json>> senderDevice(const std::string& userId, const std::string& deviceId);
  Task<void> importRoomKey(const Json& body, const Sender& sender, const std::string& senderKey,
                           std::vector<std::string>& chats);
  Task<void> answer(const Json& body, const Sender& sender, Replies& replies);
  Task<void> acceptForwarded(const Json& body, const Sender& sender, std::vector<std::string>& chats);
  Task<bool> memberOf(const std::string& chatId, const std::string& userId);

  Task<void> loadWanted();
  Task<void> storeWanted();
  Task<void> want(WantedKey key);
  Task<void> forgetFound(const std::vector<std::string>& chats);
  void scheduleRound(std::int64_t delayMs, bool force);
  Task<std::size_t> roundLocked(bool force);
  Task<std::vector<Json>> trustedOwnDevices(bool force);
  Task<std::size_t> shareHistoryLocked();

  CryptoManager& manager_;
  ChatCryptoOptions options_;
  KeysArrived keysArrived_;
  std::optional<std::vector<WantedKey>> wanted_;
  std::map<std::string, std::optional<std::string>> mergedInto_;
  static constexpr std::size_t kRecentInbound = 64;
  struct RecentInbound {
    InboundEntry entry;
    std::optional<InboundGroupSession> session;  // unpickled from `entry`
  };
  std::map<std::string, RecentInbound> recentInbound_;
  // The one request timer.
  CancellationSource stopTimers_;
  bool timerSet_ = false;
  bool pendingForce_ = false;
  std::optional<Signal> timerDone_;
  std::optional<std::int64_t> lastRoundAt_;
};

}  // namespace velna::core
