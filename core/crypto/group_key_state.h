// The stored records of chat group keys: the outbound session of a chat with
// the rule for replacing it, inbound entries, and wanted keys. Records are
// read from the local store, which this device wrote; missing or mistyped
// fields read as empty.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velna::core {

inline constexpr std::int64_t kSessionMaxMessages = 100;
inline constexpr std::int64_t kSessionMaxAgeMs = 7LL * 24 * 60 * 60 * 1000;

// Under "out:" + chat id.
struct OutboundState {
  std::string pickle;
  std::int64_t createdAt = 0;
  std::int64_t count = 0;
  std::set<std::string> sharedWith;
  std::set<std::string> members;
  // Empty in states written before the device id was kept.
  std::string deviceId;
  // User id to the message index at which that user's devices first got the key.
  nlohmann::json sharedAt = nlohmann::json::object();
};

std::string outboundKey(const std::string& chatId);
std::optional<OutboundState> readOutbound(const nlohmann::json& value);
nlohmann::json outboundJson(const OutboundState& state);

// Why a chat's outbound session must be replaced before use; nothing when it
// can go on. `creatorDevice` is the device recorded as the creator of the
// session (its inbound entry), used for states without a device id.
std::optional<std::string> replacementReason(const std::optional<OutboundState>& state,
                                             const std::set<std::string>& members, const std::string& deviceId,
                                             const std::string& creatorDevice, std::int64_t now);

// Under "in:" + chat id + ":" + session id.
struct InboundEntry {
  std::string pickle;
  std::int64_t at = 0;
  std::string senderKey;
  std::string senderUserId;
  std::string senderDeviceId;
  bool unverified = false;
  bool forwarded = false;
  nlohmann::json sharedAt;  // null unless this device created the session
  nlohmann::json backedUp;  // null until uploaded to a backup
};

std::string inboundKey(const std::string& chatId, const std::string& sessionId);
std::optional<InboundEntry> readInbound(const nlohmann::json& value);
nlohmann::json inboundJson(const InboundEntry& entry);

// One entry of the stored list "wanted".
struct WantedKey {
  std::string chatId;
  std::string sessionId;
  std::string senderKey;
  std::string senderUser;
  std::string senderDevice;
  std::int64_t asked = 0;
  bool lost = false;
};

inline constexpr std::size_t kMaxWanted = 500;

std::vector<WantedKey> readWanted(const nlohmann::json& value);
nlohmann::json wantedJson(const std::vector<WantedKey>& wanted);

}  // namespace velna::core
