// The trust view of a user: the user's self-signing key, if any, and which
// of the user's devices it vouches for. Without a key every device counts as
// trusted.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace velna::core {

struct TrustView {
  std::optional<std::string> key;
  std::set<std::string> trusted;
  bool trusts(const std::string& deviceId) const { return trusted.contains(deviceId); }
};

// The view from a signing state {`key`, `signatures`: device id to signature}
// and a device list, both as the service answered them. With a key, a device
// is trusted only when its signature verifies over its device string.
TrustView trustFromState(const std::string& userId, const nlohmann::json& signing, const nlohmann::json& devices);

// The store key of the self-signing key last seen for a user.
std::string signingPinKey(const std::string& userId);

}  // namespace velna::core
