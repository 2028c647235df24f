// SessionProvider: turns a stored token into a running messenger client for
// one user, restarts it when the account changes and ends it at sign-out.
// State is an immutable snapshot; every change replaces it and tells the
// subscribers at once. Lives on the core loop.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/session_client.h"
#include "core/runtime/blocking_call.h"
#include "core/store/database.h"

namespace velna::core {

inline constexpr std::string_view kLoading = "loading";
inline constexpr std::string_view kStarting = "starting";
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kSignedOut = "signed-out";
inline constexpr std::string_view kError = "error";

struct SessionState {
  std::string status{kLoading};
  std::optional<Json> me;
  std::shared_ptr<SessionClient> client;  // only when ready
  std::string error;
  bool firstRun = false;
};

// The store of a merged account kept on this device, handed to the new
// client so it can take over what it holds.
struct OldStore {
  std::string userId;
  Database store;
  std::optional<SecretBytes> pickleKey;  // absent: the client reads the store's own entry
};

struct ClientSetup {
  Json user;
  std::string ownerId;
  Database store;
  std::vector<OldStore> oldStores;
  std::string deviceName;
  std::string device;
  ClientOptions options;
  // The client calls it when its store has no account yet.
  std::function<void()> onNewDevice;
};

// Builds the messenger client (loads the crypto module, composes it).
using ClientFactory = std::function<Task<std::shared_ptr<SessionClient>>(ClientSetup)>;

struct SessionStores {
  std::filesystem::path folder;
  Executor executor;
};

struct SignOutOptions {
  bool keep = false;  // keep the local databases and pickle keys
};

// The user record cached in `velna.me`, or nothing when the text is not a
// record with a non-empty text `id`.
std::optional<Json> readCachedUser(const std::optional<std::string>& text);

class SessionProvider {
 public:
  SessionProvider(Platform& platform, SessionStores stores, ClientFactory factory);
  ~SessionProvider();
  SessionProvider(const SessionProvider&) = delete;
  SessionProvider& operator=(const SessionProvider&) = delete;

  const SessionState& getState() const { return state_; }
  std::function<void()> subscribe(std::function<void(const SessionState&)> listener);

  // Starts from the cached user or the service's answer.
  Task<void> mount();
  // A sign-in finished for `user`.
  void signedIn(Json user);
  Task<void> signOut(SignOutOptions options);
  // Keeps local data unless the client says its keys are safe and nothing
  // is unsent (always kept on the desktop). Raises "Could not sign out. Try
  // again." when it fails.
  Task<void> signOutSafely();
  // A new record of the signed-in user; a running client gets it too.
  void setMe(Json user);
  // The service says the signed-in user changed: fetches the record again.
  void refresh();
  // After an error: starts again.
  void retry();
  // Drops the running client and starts again from the service's answer.
  void restart();
  // A rejected token seen at session level (the realtime connection, a
  // refresh): signs out.
  void unauthorized();

  // Raise "useClient needs a signed-in session" / "useMe needs a signed-in
  // session" without one.
  SessionClient& client() const;
  const Json& me() const;

 private:
  Task<void> start(Json user);
  Task<void> loadFromServer();
  Task<void> refreshMe();
  Task<std::string> pickOwner(const Json& user);
  Task<std::vector<OldStore>> oldStores(const Json& user, const std::string& owner);
  Task<void> destroyStores(std::vector<std::string> ids);
  void signedOutByServer();
  // Ends the running or starting client and forgets the cached user.
  void dropClient();
  void showSignedOut();
  // A start that failed: a 401 signs out, anything else is the error state.
  void startFailed(const std::exception_ptr& failure);
  void stopClient();
  void cacheMe(const Json& user);
  void update(const std::function<void(SessionState&)>& change);
  bool current(unsigned generation) const { return generation == generation_; }

  Platform& platform_;
  SessionStores stores_;
  ClientFactory factory_;
  SessionState state_;
  unsigned generation_ = 0;
  std::string startingFor_;
  std::string ownerId_;
  std::function<void()> unsubscribeMerge_;
  std::function<void()> unsubscribeSignedIn_;
  std::function<void()> unsubscribeServer_;
  std::map<int, std::function<void(const SessionState&)>> listeners_;
  int nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velna::core
