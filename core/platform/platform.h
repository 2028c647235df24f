// The platform adapter's operations for the rest of the core: the service
// client with the chosen server origin and the session token, provider
// sign-in with its pending entries, deep-link routing, pickle keys, and the
// sign-out clean-up. Lives on the core loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api/api_client.h"
#include "core/platform/deep_link.h"
#include "core/platform/platform_adapter.h"
#include "core/platform/secret_keys.h"
#include "core/primitives/secret_bytes.h"
#include "core/runtime/deferred.h"

namespace velna::core {

// What a messenger client gets from the platform: the realtime address, the
// token source and its pickle key.
struct ClientOptions {
  std::string socketUrl;
  TokenSource token;
  std::function<Task<SecretBytes>()> pickleKey;
};

struct PlatformSignOut {
  bool keep = false;
  std::vector<std::string> also;  // further ids whose keys go too
};

class Platform {
 public:
  // Reads the chosen server and the stored token (a failing secret store
  // reads as no token).
  static Task<std::unique_ptr<Platform>> open(PlatformAdapter& adapter);

  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  ~Platform();

  PlatformAdapter& adapter() { return adapter_; }
  ApiClient& api() { return *api_; }
  HostKind kind() const { return adapter_.kind(); }
  bool native() const { return kind() == HostKind::Desktop; }
  std::string device() const { return native() ? "desktop" : "web"; }
  std::string authClient() const { return native() ? "native" : "web"; }
  std::string deviceName() const;

  const std::string& serverOrigin() const { return serverOrigin_; }
  const std::string& defaultServerOrigin() const { return defaultOrigin_; }
  // Nothing means the default. Raises with the origin texts when refused;
  // otherwise the service client turns to the new origin at once, the
  // server-change listeners end what ran against the old one, the token
  // goes and the page reloads at /sign-in.
  Task<void> setServerOrigin(std::optional<std::string> value);
  std::function<void()> onServerChanged(std::function<void()> listener);

  std::optional<std::string> token() const { return token_; }
  Task<void> saveToken(std::string token);

  // Starts a provider sign-in in the system browser; completes with the
  // signed-in user once its callback link has come back.
  Task<Json> signInWith(std::string provider);

  // Routes one link handed to the program.
  Task<void> handleDeepLink(std::string url);
  // Handles the launch links, then every later link.
  void listenForLinks();

  std::function<void()> onSignedIn(std::function<void(const Json&)> listener);
  std::function<void()> onLinkCallback(std::function<void(const LinkCallback&)> listener);

  Task<std::optional<SecretBytes>> existingPickleKey(std::string userId);
  // Made on first use; a failing secret store raises.
  Task<SecretBytes> pickleKey(std::string userId);
  ClientOptions clientOptions(std::string userId);

  // Logs out (errors ignored), forgets the token and, unless `keep`, the
  // pickle keys of the user and the further ids.
  Task<void> signOut(std::string userId, PlatformSignOut options);

 private:
  explicit Platform(PlatformAdapter& adapter);
  // A service client for the current origin over the current token.
  std::unique_ptr<ApiClient> makeApi();
  Task<void> finishSignIn(SignInCallback callback);
  Task<void> forgetToken();
  void notifySignedIn(const Json& user);

  PlatformAdapter& adapter_;
  std::string defaultOrigin_;
  std::string serverOrigin_;
  std::optional<std::string> token_;
  std::unique_ptr<ApiClient> api_;
  // Clients of servers left behind: calls under way finish on them.
  std::vector<std::unique_ptr<ApiClient>> retiredApis_;
  std::optional<Deferred<Json>> pending_;
  std::map<int, std::function<void(const Json&)>> signedInListeners_;
  std::map<int, std::function<void(const LinkCallback&)>> linkListeners_;
  std::map<int, std::function<void()>> serverListeners_;
  int nextListener_ = 0;
  std::function<void()> stopListening_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velna::core
