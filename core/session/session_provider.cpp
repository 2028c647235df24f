/*
 * Runs the signed-in session: it turns a cached or fetched user record into a messenger client
 * through the factory, and stops, replaces or drops that client as the service, the platform and
 * the client report changes. State lives in one SessionState snapshot that update() copies, edits
 * and republishes to every subscriber. Each start bumps generation_, and the coroutines check the
 * generation and the shared alive_ flag after their awaits, so a superseded start stops whatever
 * it built instead of publishing it. Sign-out stops the client before the platform revokes the
 * token, then either keeps or destroys the local stores.
 */
#include "core/session/session_provider.h"

#include <stdexcept>

#include "core/platform/session_texts.h"
#include "core/runtime/cancellation.h"
#include "core/store/preference_keys.h"

namespace velna::core {

namespace {

// The client's key check gets kSignOutBudget to answer, while signOutSafely's own timer waits
// kSignOutWait, two seconds longer, before giving up on it.
constexpr Milliseconds kSignOutBudget{10000};
constexpr Milliseconds kSignOutWait{12000};
constexpr int kUnauthorized = 401;

const std::string kMeKey(preference_keys::kMe);

std::string idOf(const Json& user) { return user.at("id").get<std::string>(); }

// Rethrows the stored exception to inspect it: only an ApiError with status 401 counts, and
// transport errors or anything else answer false.
bool isUnauthorized(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError& apiError) {
    return apiError.status == kUnauthorized;
  } catch (...) {
    return false;
  }
}

// A user record is an object whose "id" is a non-empty string; an absent answer, null, an array,
// {"id":""} and {"id":7} all fail.
bool isUserRecord(const Answer& answer) {
  return answer && answer->is_object() && answer->contains("id") && answer->at("id").is_string() &&
         !answer->at("id").get_ref<const std::string&>().empty();
}

}  // namespace

std::optional<Json> readCachedUser(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Parsing without exceptions gives a discarded value for broken text, which the record check
  // then rejects, so a corrupt cache reads as no cache.
  Json user = Json::parse(*text, nullptr, false);
  if (!isUserRecord(user)) return std::nullopt;
  return user;
}

SessionProvider::SessionProvider(Platform& platform, SessionStores stores, ClientFactory factory)
    : platform_(platform), stores_(std::move(stores)), factory_(std::move(factory)) {
  // A provider sign-in may finish while no screen waits for it.
  unsubscribeSignedIn_ = platform_.onSignedIn([this](const Json& user) { signedIn(user); });
  // Nothing that ran against the old server goes on: its token is gone.
  unsubscribeServer_ = platform_.onServerChanged([this] {
    dropClient();
    showSignedOut();
  });
}

// The flag goes false first, so a coroutine still suspended on this provider sees at its next
// check that the provider is gone and touches nothing on it.
SessionProvider::~SessionProvider() {
  *alive_ = false;
  unsubscribeSignedIn_();
  unsubscribeServer_();
  if (unsubscribeMerge_) unsubscribeMerge_();
  if (state_.client) state_.client->stop();
}

// Listeners are keyed by a running counter, so the returned closure erases only its own entry.
std::function<void()> SessionProvider::subscribe(std::function<void(const SessionState&)> listener) {
  const int key = nextListener_++;
  listeners_.emplace(key, std::move(listener));
  return [this, key, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) listeners_.erase(key);
  };
}

// The change is applied to a copy that then replaces state_, and listeners are called from a copy
// of the map, so a listener may subscribe or unsubscribe while it is being notified.
void SessionProvider::update(const std::function<void(SessionState&)>& change) {
  SessionState next = state_;
  change(next);
  state_ = std::move(next);
  auto listeners = listeners_;
  for (auto& [key, listener] : listeners) listener(state_);
}

SessionClient& SessionProvider::client() const {
  if (!state_.client) throw std::logic_error("useClient needs a signed-in session");
  return *state_.client;
}

const Json& SessionProvider::me() const {
  if (!state_.me) throw std::logic_error("useMe needs a signed-in session");
  return *state_.me;
}

Task<void> SessionProvider::mount() {
  // Without a token the service could only refuse; the desktop shows the
  // sign-in screen at once instead of waiting on a server that may be out of
  // reach (or not the one the user means to use).
  if (platform_.native() && !platform_.token()) {
    dropClient();
    showSignedOut();
    co_return;
  }
  // With a usable cached record the client starts without waiting on the network, and refreshMe
  // then confirms or corrects it; without one, the service's answer decides.
  const std::optional<Json> cached = readCachedUser(platform_.adapter().preferences().get(kMeKey));
  if (!cached) co_return co_await loadFromServer();
  // start is spawned rather than awaited, so the cached session comes up while the refresh is
  // still in flight.
  spawn(start(*cached));
  co_await refreshMe();
}

Task<void> SessionProvider::loadFromServer() {
  // The generation is read before any await: a start or restart that begins while me() is pending
  // bumps it, and this call then drops its answer.
  const unsigned generation = generation_;
  auto alive = alive_;
  // Resets to the default loading state, so no earlier user or client stays visible while the
  // record is fetched.
  update([](SessionState& state) {
    state = SessionState{};
  });
  Answer fetched;
  try {
    fetched = co_await platform_.api().me();
  } catch (...) {
    // A restart after a revoked token must not leave the old user cached.
    if (*alive && current(generation)) startFailed(std::current_exception());
    co_return;
  }
  if (!*alive || !current(generation)) co_return;
  // An answer that arrives but is not a user record shows the unreachable error instead of
  // starting a client.
  if (!isUserRecord(fetched)) {
    update([](SessionState& state) {
      state.status = kError;
      state.error = session_texts::kUnreachable;
    });
    co_return;
  }
  co_await start(*fetched);
}

// A fresh record with a different id means another account now holds the token: the running client
// is stopped, the cache is removed and a full start is made for the new user. The same id only
// updates me.
Task<void> SessionProvider::refreshMe() {
  auto alive = alive_;
  const unsigned generation = generation_;
  Answer fetched;
  try {
    fetched = co_await platform_.api().me();
  } catch (...) {
    // Offline keeps the cached user; only a rejected token ends the session.
    if (*alive && isUnauthorized(std::current_exception())) signedOutByServer();
    co_return;
  }
  // Skips when no user is shown any more (signed out meanwhile) or when a newer start has
  // superseded this one.
  if (!*alive || !current(generation) || !isUserRecord(fetched) || !state_.me) co_return;
  if (idOf(*fetched) != idOf(*state_.me)) {
    stopClient();
    platform_.adapter().preferences().remove(kMeKey);
    co_await start(*fetched);
  } else {
    setMe(*fetched);
  }
}

void SessionProvider::refresh() { spawn(refreshMe()); }

void SessionProvider::signedIn(Json user) { spawn(start(std::move(user))); }

Task<void> SessionProvider::start(Json user) {
  const std::string id = idOf(user);
  // A repeated sign-in for the user who is already starting or ready is ignored; dropClient, retry
  // and restart clear startingFor_ so that the same user can start again after them.
  if (startingFor_ == id && (state_.status == kStarting || state_.status == kReady)) co_return;
  // The new generation makes every earlier start, load or refresh discard its result at its next
  // check.
  const unsigned generation = ++generation_;
  auto alive = alive_;
  startingFor_ = id;
  stopClient();
  update([&](SessionState& state) {
    state = SessionState{};
    state.status = kStarting;
    state.me = user;
  });

  std::shared_ptr<SessionClient> client;
  std::string owner;
  try {
    // Each await below is followed by a generation check, because any of them can outlast a newer
    // start, a server change or the provider itself.
    owner = co_await pickOwner(user);
    if (!*alive || !current(generation)) co_return;
    Database store = co_await Database::open(stores_.folder, Database::nameFor(owner), stores_.executor);
    std::vector<OldStore> old = co_await oldStores(user, owner);
    if (!*alive || !current(generation)) co_return;
    ClientSetup setup{
        .user = user,
        .ownerId = owner,
        .store = std::move(store),
        .oldStores = std::move(old),
        .deviceName = platform_.deviceName(),
        .device = platform_.device(),
        .options = platform_.clientOptions(owner),
        .onNewDevice =
            [this, alive, generation] {
              if (*alive && current(generation)) update([](SessionState& state) { state.firstRun = true; });
            },
    };
    // A client built after this start was superseded is stopped here, since nothing else holds it.
    client = co_await factory_(std::move(setup));
    if (!*alive || !current(generation)) {
      client->stop();
      co_return;
    }
    co_await client->start(user);
  } catch (...) {
    if (client) client->stop();
    if (*alive && current(generation)) startFailed(std::current_exception());
    co_return;
  }
  if (!*alive || !current(generation)) {
    client->stop();
    co_return;
  }
  ownerId_ = owner;
  platform_.adapter().attach(*client);
  // A merge into the shown user only refreshes its record; a merge into any other id restarts from
  // the service, which then answers the surviving account.
  unsubscribeMerge_ = client->onAccountMerge([this, alive](const std::string& into) {
    if (!*alive || !state_.me) return;
    if (into != idOf(*state_.me)) {
      restart();
    } else {
      spawn(refreshMe());
    }
  });
  // A refresh may have replaced the record while the client started.
  cacheMe(state_.me.value_or(user));
  // The client is published together with ready, so it is set only in the ready state.
  update([&](SessionState& state) {
    state.status = kReady;
    state.client = client;
  });
}

// Chooses whose database the client opens: the user's own id first, then each string in
// merged_ids, taking the first whose store exists on this device, else the user's own id. Example:
// u1 merged with [old1, old2], with stores only for old1 and old2, picks old1.
Task<std::string> SessionProvider::pickOwner(const Json& user) {
  std::vector<std::string> candidates{idOf(user)};
  if (user.contains("merged_ids") && user.at("merged_ids").is_array()) {
    for (const auto& id : user.at("merged_ids")) {
      if (id.is_string()) candidates.push_back(id.get<std::string>());
    }
  }
  for (const auto& candidate : candidates) {
    const std::optional<bool> exists =
        co_await Database::exists(stores_.folder, Database::nameFor(candidate), stores_.executor);
    if (exists.value_or(false)) co_return candidate;
  }
  co_return candidates.front();
}

// Opens each other existing store among the user's and merged ids, skipping the owner, along with
// its pickle key when the platform holds one; in the example above this gives old2 only.
Task<std::vector<OldStore>> SessionProvider::oldStores(const Json& user, const std::string& owner) {
  std::vector<OldStore> stores;
  std::vector<std::string> ids{idOf(user)};
  if (user.contains("merged_ids") && user.at("merged_ids").is_array()) {
    for (const auto& id : user.at("merged_ids")) {
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
  }
  for (const auto& id : ids) {
    if (id == owner) continue;
    const std::optional<bool> exists = co_await Database::exists(stores_.folder, Database::nameFor(id), stores_.executor);
    if (!exists.value_or(false)) continue;
    Database store = co_await Database::open(stores_.folder, Database::nameFor(id), stores_.executor);
    std::optional<SecretBytes> key = co_await platform_.existingPickleKey(id);
    stores.push_back(OldStore{id, std::move(store), std::move(key)});
  }
  co_return stores;
}

void SessionProvider::cacheMe(const Json& user) { platform_.adapter().preferences().set(kMeKey, user.dump()); }

// A record for another user still replaces me but is neither cached nor passed to the client; only
// a same-id record arriving while ready reaches both.
void SessionProvider::setMe(Json user) {
  if (!isUserRecord(user)) return;
  const bool sameUser = state_.me && idOf(*state_.me) == idOf(user);
  update([&](SessionState& state) { state.me = user; });
  if (!sameUser || state_.status != kReady) return;
  cacheMe(user);
  state_.client->meChanged(user);
}

// The merge listener goes first so a stopping client cannot trigger a restart, and the state drops
// the client before stop() so listeners never see a stopping client.
void SessionProvider::stopClient() {
  if (unsubscribeMerge_) std::exchange(unsubscribeMerge_, nullptr)();
  if (!state_.client) return;
  platform_.adapter().detach();
  std::shared_ptr<SessionClient> client = state_.client;
  update([](SessionState& state) { state.client.reset(); });
  client->stop();
}

// Bumping the generation makes any start in flight stop its client when it next resumes, and
// clearing startingFor_ lets the same user start afresh later.
void SessionProvider::dropClient() {
  ++generation_;
  startingFor_.clear();
  platform_.adapter().preferences().remove(kMeKey);
  stopClient();
}

void SessionProvider::showSignedOut() {
  update([](SessionState& state) {
    state = SessionState{};
    state.status = kSignedOut;
  });
}

void SessionProvider::signedOutByServer() {
  dropClient();
  platform_.adapter().signedOut();
  showSignedOut();
}

void SessionProvider::startFailed(const std::exception_ptr& failure) {
  if (isUnauthorized(failure)) {
    signedOutByServer();
    return;
  }
  update([](SessionState& state) {
    state.status = kError;
    state.error = session_texts::kUnreachable;
  });
}

void SessionProvider::unauthorized() { signedOutByServer(); }

// Clearing startingFor_ lets the same user start again after an error; when a record is known, the
// network fetch is skipped.
void SessionProvider::retry() {
  startingFor_.clear();
  if (state_.me) {
    spawn(start(*state_.me));
  } else {
    spawn(loadFromServer());
  }
}

// Unlike retry, this always fetches the record again, because after a merge into another account
// the shown record is stale.
void SessionProvider::restart() {
  ++generation_;
  startingFor_.clear();
  stopClient();
  spawn(loadFromServer());
}

Task<void> SessionProvider::destroyStores(std::vector<std::string> ids) {
  for (const auto& id : ids) co_await Database::destroy(stores_.folder, Database::nameFor(id), stores_.executor);
}

Task<void> SessionProvider::signOut(SignOutOptions options) {
  // The signed-out id is the shown user, or the one still starting when no record is shown; a
  // different store owner (a merged account) is added, so its keys and store are removed too.
  const std::string id = state_.me ? idOf(*state_.me) : startingFor_;
  std::vector<std::string> extra;
  if (!ownerId_.empty() && ownerId_ != id) extra.push_back(ownerId_);
  PlatformSignOut platformOptions;
  platformOptions.keep = options.keep;
  platformOptions.also = extra;
  // Stopped before the token is revoked: a send refused for want of a token
  // meanwhile would read as a message refused for good.
  stopClient();
  co_await platform_.signOut(id, platformOptions);
  dropClient();
  // Without keep, the stores of the user and of any other owner are destroyed, but only after the
  // token has been revoked.
  if (!options.keep) {
    extra.insert(extra.begin(), id);
    co_await destroyStores(extra);
  }
  ownerId_.clear();
  showSignedOut();
  platform_.adapter().reload("/sign-in");
}

// Races the client's key check against a timer through one Deferred, and the timer resolves it
// with no answer once kSignOutWait passes. Local data is deleted only when the check answered
// safe, not via support, nothing is unsent and the host is not native; a failed unsent query
// counts as unsent.
Task<void> SessionProvider::signOutSafely() {
  try {
    std::shared_ptr<SessionClient> client = state_.client;
    std::optional<SignOutCheck> check;
    bool unsent = true;
    if (client) {
      // The check may hang on the network; it gets a little longer than its
      // own budget and then counts as not safe.
      Deferred<std::optional<SignOutCheck>> answered;
      CancellationSource timer;
      spawn(withCaptures([client, answered]() mutable -> Task<void> {
        try {
          answered.resolve(co_await client->prepareSignOut(kSignOutBudget));
        } catch (...) {
          answered.resolve(std::nullopt);
        }
      }));
      spawn(withCaptures([answered, token = timer.token()]() mutable -> Task<void> {
        co_await sleepFor(kSignOutWait, token);
        answered.resolve(std::nullopt);
      }));
      check = co_await answered;
      timer.cancel();
      try {
        unsent = co_await client->hasUnsent();
      } catch (...) {
        unsent = true;
      }
    }
    const bool safe = check && check->safe && check->via != "support" && !unsent;
    SignOutOptions options;
    options.keep = platform_.native() || !safe;
    co_await signOut(options);
  } catch (...) {
    throw std::runtime_error(std::string(session_texts::kCouldNotSignOut));
  }
}

}  // namespace velna::core
