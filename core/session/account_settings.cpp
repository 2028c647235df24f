/*
 * Account-level requests for a signed-in user. Each one trims and checks its input before calling
 * ApiClient, then turns the answer into plain values or a user record, and throws with the shared
 * session texts when the input or the answer is unusable.
 */
#include "core/session/account_settings.h"

#include <algorithm>
#include <stdexcept>

#include "core/json/json_fields.h"
#include "core/platform/device_name.h"
#include "core/platform/session_texts.h"
#include "core/session/sign_in.h"

namespace velna::core {

namespace {

constexpr std::size_t kMaxEmoji = 8;
constexpr std::size_t kMaxStatusText = 100;
constexpr std::size_t kMaxDisplayName = 80;
constexpr std::size_t kMaxAbout = 140;
constexpr int kUnprocessable = 422;

// Web sessions are described by their browser. Others are described as the app, with the system
// name added only when systemName finds one.
std::string describe(const Json& row) {
  const std::string agent = textField(row, "user_agent");
  if (textField(row, "kind") == "web") return browserDescription(agent);
  const std::string system = systemName(agent);
  return system.empty() ? "Velna app" : "Velna app on " + system;
}

Json userRecord(const Answer& answer) {
  // A user record must be a JSON object with an id, so an empty answer, an array or an object
  // without an id all throw.
  if (!answer || !answer->is_object() || !answer->contains("id")) {
    throw std::runtime_error(std::string(session_texts::kDidNotWork));
  }
  return *answer;
}

}  // namespace

std::vector<SignedInDevice> readDevices(const Answer& answer) {
  std::vector<SignedInDevice> devices;
  if (!answer || !answer->is_array()) return devices;
  for (const Json& row : *answer) {
    // Rows without an id are skipped. current is true only for the JSON value true, so a missing
    // or null field reads as false.
    if (!row.is_object() || textField(row, "id").empty()) continue;
    devices.push_back({textField(row, "id"), row.value("current", Json()) == true, describe(row),
                       textField(row, "last_used_at")});
  }
  return devices;
}

Task<std::vector<SignedInDevice>> signedInDevices(ApiClient& api) {
  const Answer answer = co_await api.sessions();
  co_return readDevices(answer);
}

Task<std::vector<SignedInDevice>> signOutDevice(ApiClient& api, std::string sessionId) {
  co_await api.revokeSession(sessionId);
  co_return co_await signedInDevices(api);
}

Task<PrivacySettings> PrivacySettings::load(ApiClient& api) {
  const Answer answer = co_await api.privacy();
  PrivacySettings settings;
  if (answer && answer->is_object()) settings.values_ = *answer;
  co_return settings;
}

Task<void> PrivacySettings::change(ApiClient& api, std::string key, Json value) {
  const auto found = values_.find(key);
  // The new value shows at once. before keeps the old value, or nullopt when the key was absent,
  // so a failed update can restore or erase it before rethrowing.
  const std::optional<Json> before = found == values_.end() ? std::nullopt : std::optional<Json>(*found);
  values_[key] = value;
  const Json changed = {{key, value}};
  std::exception_ptr failure;
  try {
    co_await api.updatePrivacy(changed);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (before) values_[key] = *before;
  else values_.erase(key);
  std::rethrow_exception(failure);
}

Task<Json> setStatus(ApiClient& api, std::string emoji, std::string text, std::optional<std::string> until) {
  const std::string mark(trimText(emoji));
  const std::string words(trimText(text));
  if (mark.empty() && words.empty()) throw std::invalid_argument(std::string(session_texts::kEmptyStatus));
  // The limits use characterCount, allowing at most 8 for the emoji and 100 for the text.
  if (characterCount(mark) > kMaxEmoji || characterCount(words) > kMaxStatusText) {
    throw std::invalid_argument(std::string(session_texts::kDidNotWork));
  }
  const Json ends = until ? Json(*until) : Json();
  const Answer answer = co_await api.setStatus(mark, words, ends);
  co_return userRecord(answer);
}

Task<Json> updateProfile(ApiClient& api, ProfileChange change) {
  const std::string name(trimText(change.displayName));
  const std::string about(trimText(change.about));
  if (name.empty() || characterCount(name) > kMaxDisplayName || characterCount(about) > kMaxAbout) {
    throw std::invalid_argument(std::string(session_texts::kDidNotWork));
  }
  Json fields = {{"display_name", name}, {"about", about}};
  std::string handle(trimText(change.handle));
  std::transform(handle.begin(), handle.end(), handle.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // The handle is trimmed and ASCII-lowercased, then sent only when it differs from currentHandle.
  // For example, " Ana " becomes "ana" and is left out if currentHandle is "ana".
  if (handle != change.currentHandle) fields["handle"] = handle;
  Answer answer;
  try {
    answer = co_await api.updateMe(fields);
  } catch (const ApiError& error) {
    if (error.status != kUnprocessable) throw;
    // A 422 keeps its status, code, upgrade and retryAt but carries the bad-handle text. Other
    // errors pass through unchanged.
    throw ApiError(error.status, std::string(session_texts::kBadHandle), error.code, error.upgrade, error.retryAt);
  }
  co_return userRecord(answer);
}

PhoneChange readPhoneChange(const Answer& answer) {
  PhoneChange change;
  const Json body = answer && answer->is_object() ? *answer : Json::object();
  // When a PIN is required and a token came with it, only pinToken is set and no user record is
  // read.
  if (body.value("pin_required", Json()) == true && !textField(body, "pin_token").empty()) {
    change.pinToken = textField(body, "pin_token");
    return change;
  }
  change.user = userRecord(answer);
  // Any merged value other than null or false, such as true or an object, adds the merge notice.
  if (body.contains("merged") && !body.at("merged").is_null() && body.at("merged") != false) {
    change.notice = session_texts::kPhoneMerged;
  }
  return change;
}

Task<void> deleteAccount(SessionProvider& session, ApiClient& api, std::string confirmation) {
  // The confirmation is checked before any request. The account is deleted first, then the session
  // is signed out with keep set to false.
  if (!confirmsDeletion(confirmation)) throw std::invalid_argument(std::string(session_texts::kDidNotWork));
  co_await api.deleteAccount();
  const SignOutOptions everything{.keep = false};
  co_await session.signOut(everything);
}

}  // namespace velna::core
