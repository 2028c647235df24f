// The account pages' operations: signed-in devices, privacy with undo,
// status and profile checks. Each answer that is a user record is the new
// `me`.
#pragma once

#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/session/session_provider.h"

namespace velna::core {

struct SignedInDevice {
  std::string id;
  bool current = false;
  std::string description;  // "Chrome on Linux", "Velna app on Linux", "Velna app"
  std::string lastUsedAt;   // as the service sent it
};

// The rows of a sessions answer; entries without an id are left out.
std::vector<SignedInDevice> readDevices(const Answer& answer);
Task<std::vector<SignedInDevice>> signedInDevices(ApiClient& api);
// Signs the other device out and answers the list as it is now.
Task<std::vector<SignedInDevice>> signOutDevice(ApiClient& api, std::string sessionId);

// The privacy settings shown on the page: a change shows at once and is
// put back when the service refuses it.
class PrivacySettings {
 public:
  static Task<PrivacySettings> load(ApiClient& api);
  const Json& values() const { return values_; }
  // Raises the service's error after putting the old value back.
  Task<void> change(ApiClient& api, std::string key, Json value);

 private:
  Json values_ = Json::object();
};

// The status the service is sent; raises "Write a status or pick an emoji."
// when both are empty, and std::invalid_argument for over-long parts.
Task<Json> setStatus(ApiClient& api, std::string emoji, std::string text, std::optional<std::string> until);

struct ProfileChange {
  std::string displayName;
  std::string about;
  std::string handle;         // as typed
  std::string currentHandle;  // the handle is sent only when it changed
};
// Answers the new user record; a refused handle raises ApiError 422 with
// "Use 3 to 32 lowercase letters, numbers or underscores for your username.".
Task<Json> updateProfile(ApiClient& api, ProfileChange change);

// A phone number change after its code: either the PIN step, or the user
// record with the notice to show when another account was combined.
struct PhoneChange {
  std::string pinToken;
  Json user;
  std::string notice;
};
PhoneChange readPhoneChange(const Answer& answer);

// Deletes the account once `confirmation` says "DELETE" (blanks around it
// ignored), then signs out without keeping local data.
Task<void> deleteAccount(SessionProvider& session, ApiClient& api, std::string confirmation);

}  // namespace velna::core
