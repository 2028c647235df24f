/*
 * Connects the core to its host adapter. It picks the server origin, keeps the session token, runs
 * provider sign-in and routes deep links. The constructor fixes the default and the saved origin,
 * and open then reads the token. The ApiClient reads token_ through a callback but keeps a fixed
 * origin, so changing the origin builds a new client. A provider sign-in leaves its verifier in
 * the secret store, its state in preferences and a Deferred in pending_. finishSignIn settles that
 * Deferred when a callback link with the same state arrives.
 */
#include "core/platform/platform.h"

#include "core/platform/device_name.h"
#include "core/platform/pkce.h"
#include "core/platform/server_origin.h"
#include "core/platform/session_texts.h"
#include "core/primitives/base64.h"
#include "core/primitives/random.h"
#include "core/store/preference_keys.h"

namespace velna::core {

namespace {

// The service's own address, used when the build's setting does not pass.
constexpr std::string_view kServiceOrigin = "https://api.velna.chat";
constexpr std::size_t kPickleKeyBytes = 32;

const std::string kServerOriginKey = preference_keys::adapter("server-origin");
const std::string kPendingSignInKey = preference_keys::adapter("pending-sign-in");

// Adds a listener; the answer removes it while the owner is still alive.
template <class Listeners, class Listener>
std::function<void()> addListener(Listeners& listeners, int& nextKey, Listener listener, std::weak_ptr<bool> alive) {
  // One counter serves all three listener maps, so keys differ across them and adding the same
  // function twice gives two entries.
  const int key = nextKey++;
  listeners.emplace(key, std::move(listener));
  // The closure holds only a weak pointer to alive_. Once the Platform is destroyed, lock() yields
  // nothing and the erase is skipped. Calling the closure a second time erases a key that is
  // already gone, which does nothing.
  return [&listeners, key, alive] {
    if (alive.lock()) listeners.erase(key);
  };
}

}  // namespace

Platform::Platform(PlatformAdapter& adapter) : adapter_(adapter) {
  // The build's address becomes the default only if it passes checkServerOrigin; otherwise the
  // service's own origin does.
  defaultOrigin_ = checkServerOrigin(adapter.buildServerAddress()).value_or(std::string(kServiceOrigin));
  const auto saved = adapter.preferences().get(kServerOriginKey);
  // A saved origin that fails the check falls back to the default. The saved origin is not
  // compared with the connect sources here.
  serverOrigin_ = saved ? checkServerOrigin(*saved).value_or(defaultOrigin_) : defaultOrigin_;
  api_ = makeApi();
}

std::unique_ptr<ApiClient> Platform::makeApi() {
  // The token callback reads token_ on every request, so saveToken and forgetToken reach the
  // existing client without a rebuild.
  return std::make_unique<ApiClient>(serverOrigin_, [this] { return token_; }, adapter_.transport());
}

Platform::~Platform() {
  *alive_ = false;
  if (stopListening_) stopListening_();
  if (token_) wipe(*token_);
}

Task<std::unique_ptr<Platform>> Platform::open(PlatformAdapter& adapter) {
  // Uses new rather than make_unique, because the constructor is private.
  std::unique_ptr<Platform> platform(new Platform(adapter));
  try {
    platform->token_ = co_await adapter.getSecret(std::string(secret_keys::kSessionToken));
  } catch (const SecretStoreError&) {
    // Reads as signed out; the user can sign in again.
  }
  co_return platform;
}

std::string Platform::deviceName() const {
  const std::string agent = adapter_.userAgent();
  return native() ? desktopDeviceName(agent) : browserDescription(agent);
}

Task<void> Platform::setServerOrigin(std::optional<std::string> value) {
  std::string origin = defaultOrigin_;
  if (value) {
    auto checked = checkServerOrigin(*value);
    if (!checked) throw std::invalid_argument(std::string(kServerAddressText));
    origin = *checked;
  }
  const std::vector<std::string> sources = co_await adapter_.connectSources();
  if (!originAllowed(sources, origin)) throw std::invalid_argument(std::string(kServerNotAllowedText));
  if (origin == defaultOrigin_) {
    adapter_.preferences().remove(kServerOriginKey);
  } else {
    adapter_.preferences().set(kServerOriginKey, origin);
  }
  serverOrigin_ = origin;
  // The old client is parked in retiredApis_ rather than destroyed, so calls already running on it
  // can finish. Retired clients stay until the Platform is destroyed.
  retiredApis_.push_back(std::exchange(api_, makeApi()));
  // Listeners run on a copy, so one that unsubscribes itself does not disturb the loop. They run
  // before forgetToken, so they see the new origin and the old token.
  auto listeners = serverListeners_;
  for (auto& [key, listener] : listeners) listener();
  co_await forgetToken();
  adapter_.reload("/sign-in");
}

std::function<void()> Platform::onServerChanged(std::function<void()> listener) {
  return addListener(serverListeners_, nextListener_, std::move(listener), alive_);
}

Task<void> Platform::saveToken(std::string token) {
  if (token_) wipe(*token_);
  token_ = token;
  co_await adapter_.setSecret(std::string(secret_keys::kSessionToken), std::move(token));
}

Task<void> Platform::forgetToken() {
  if (token_) wipe(*token_);
  token_.reset();
  co_await adapter_.deleteSecret(std::string(secret_keys::kSessionToken));
}

Task<Json> Platform::signInWith(std::string provider) {
  PkcePair pair = makePkcePair();
  // While the browser is out, the verifier is kept only in the secret store, so finishSignIn can
  // read it back. The local copy is wiped, and only the challenge goes to the service.
  co_await adapter_.setSecret(std::string(secret_keys::kPendingVerifier), pair.verifier);
  wipe(pair.verifier);
  const Answer started = co_await api_->startNative(provider, pair.challenge);
  if (!started || !started->is_object() || !started->value("state", Json()).is_string() ||
      !started->value("url", Json()).is_string()) {
    throw ApiError(400, std::string(session_texts::kSignInFailed), std::nullopt, false, std::nullopt);
  }
  adapter_.preferences().set(kPendingSignInKey, started->at("state").get<std::string>());
  // A newer sign-in replaces the one waiting; the older callback will carry a
  // state that no longer matches.
  pending_.emplace();
  // This call awaits its own copy, because finishSignIn empties pending_ before it settles the
  // Deferred.
  const Deferred<Json> waiting = *pending_;
  adapter_.openExternal(started->at("url").get<std::string>());
  co_return co_await waiting;
}

Task<void> Platform::handleDeepLink(std::string url) {
  const DeepLink link = readDeepLink(url, {serverOrigin_, defaultOrigin_});
  if (const auto* route = std::get_if<RouteLink>(&link)) {
    adapter_.navigate(route->route);
  } else if (const auto* callback = std::get_if<LinkCallback>(&link)) {
    auto listeners = linkListeners_;
    for (auto& [key, listener] : listeners) listener(*callback);
  } else if (const auto* signIn = std::get_if<SignInCallback>(&link)) {
    co_await finishSignIn(*signIn);
  }
}

void Platform::listenForLinks() {
  const auto handle = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& url) {
    if (!alive.lock()) return;
    spawn(handleDeepLink(url));
  };
  for (const auto& url : adapter_.launchLinks()) handle(url);
  stopListening_ = adapter_.onDeepLink(handle);
}

Task<void> Platform::finishSignIn(SignInCallback callback) {
  const auto stored = adapter_.preferences().get(kPendingSignInKey);
  // A state that does not match leaves the pending state, the verifier and pending_ untouched, so
  // a stray callback cannot end the real sign-in.
  if (!stored || *stored != callback.state) co_return;  // stale or unknown: changes nothing
  adapter_.preferences().remove(kPendingSignInKey);
  std::optional<std::string> verifier;
  try {
    verifier = co_await adapter_.getSecret(std::string(secret_keys::kPendingVerifier));
    co_await adapter_.deleteSecret(std::string(secret_keys::kPendingVerifier));
  } catch (const SecretStoreError&) {
    // The exchange without a verifier fails at the service, which says so.
  }
  // pending_ is taken whatever the outcome, so each sign-in is settled at most once. If no
  // signInWith is waiting, a good exchange still saves the token and notifies the signed-in
  // listeners.
  std::optional<Deferred<Json>> waiting = std::exchange(pending_, std::nullopt);
  const auto fail = [&](std::exception_ptr error) {
    if (waiting) waiting->reject(error);
  };
  // A provider error rejects the sign-in with ApiError 400 without calling the service.
  if (!callback.error.empty()) {
    fail(std::make_exception_ptr(
        ApiError(400, std::string(session_texts::kSignInFailed), std::nullopt, false, std::nullopt)));
    co_return;
  }
  Json user;
  try {
    const Answer exchanged = co_await api_->nativeExchange(callback.code, callback.state, verifier);
    if (verifier) wipe(*verifier);
    if (!exchanged || !exchanged->is_object() || !exchanged->value("token", Json()).is_string() ||
        !exchanged->value("user", Json()).is_object()) {
      throw ApiError(400, std::string(session_texts::kSignInFailed), std::nullopt, false, std::nullopt);
    }
    co_await saveToken(exchanged->at("token").get<std::string>());
    user = exchanged->at("user");
  } catch (...) {
    fail(std::current_exception());
    co_return;
  }
  if (waiting) waiting->resolve(user);
  notifySignedIn(user);
}

void Platform::notifySignedIn(const Json& user) {
  auto listeners = signedInListeners_;
  for (auto& [key, listener] : listeners) listener(user);
}

std::function<void()> Platform::onSignedIn(std::function<void(const Json&)> listener) {
  return addListener(signedInListeners_, nextListener_, std::move(listener), alive_);
}

std::function<void()> Platform::onLinkCallback(std::function<void(const LinkCallback&)> listener) {
  return addListener(linkListeners_, nextListener_, std::move(listener), alive_);
}

Task<std::optional<SecretBytes>> Platform::existingPickleKey(std::string userId) {
  std::optional<std::string> stored = co_await adapter_.getSecret(secret_keys::pickleKey(userId));
  if (!stored) co_return std::nullopt;
  // A stored value that is not base64, or that does not decode to exactly 32 bytes, reads as no
  // key. Secret-store errors propagate.
  std::optional<SecretBytes> key = base64Decode(*stored);
  wipe(*stored);
  if (!key || key->size() != kPickleKeyBytes) co_return std::nullopt;
  co_return key;
}

Task<SecretBytes> Platform::pickleKey(std::string userId) {
  std::optional<SecretBytes> existing = co_await existingPickleKey(userId);
  if (existing) co_return std::move(*existing);
  // With no usable key stored, a fresh one is made and written over whatever entry was there.
  SecretBytes made = randomSecret(kPickleKeyBytes);
  std::string encoded = base64Encode(made.view());
  co_await adapter_.setSecret(secret_keys::pickleKey(userId), encoded);
  wipe(encoded);
  co_return made;
}

ClientOptions Platform::clientOptions(std::string userId) {
  return {
      .socketUrl = socketAddress(serverOrigin_, "/socket.io"),
      .token = [this] { return token_; },
      .pickleKey = [this, userId]() { return pickleKey(userId); },
  };
}

Task<void> Platform::signOut(std::string userId, PlatformSignOut options) {
  try {
    // Logout runs first because it needs the token that forgetToken then removes.
    const Answer ignored = co_await api_->logout();
  } catch (...) {
    // The token goes from this device whatever the service says.
  }
  co_await forgetToken();
  if (options.keep) co_return;
  co_await adapter_.deleteSecret(secret_keys::pickleKey(userId));
  for (const auto& id : options.also) co_await adapter_.deleteSecret(secret_keys::pickleKey(id));
}

}  // namespace velna::core
