/*
 * Runs the realtime connection: a socket client, delivery acknowledgements, a heartbeat, catch-up
 * after each connect and typing state, all kept in one shared State. RealtimeRun's static
 * functions do the work. Socket callbacks reach them through a weak pointer or a raw pointer to
 * State, and coroutines hold a shared pointer so State lives while they run. On each connect the
 * heartbeat restarts, hooks are called and a catch-up confirms the device, fetches chats, queues
 * acknowledgements and runs the chat-list hooks. stop sets the stopped flag and cancels the
 * socket, heartbeat, typing timer and acknowledgement collection.
 */
#include "core/realtime/realtime_connection.h"

#include "core/json/json_fields.h"
#include "core/realtime/delivery_acks.h"
#include "core/realtime/typing.h"
#include "core/runtime/deferred.h"
#include "core/runtime/single_flight.h"
#include "core/runtime/timers.h"

namespace velna::core {

struct RealtimeConnection::State {
  RealtimeSession session;
  std::shared_ptr<ApiClient> api;
  RealtimeHooks hooks;
  // Read once in the constructor; the auth fields send this copy on every connect.
  std::optional<std::string> token;  // as held when the connection was made
  bool away = false;
  bool stopped = false;

  ConnectionState connection = ConnectionState::Starting;
  std::unique_ptr<SocketClient> socket;
  std::unique_ptr<DeliveryAcks> acks;
  CancellationSource heartbeat;
  SingleFlight<bool> catchUp;

  TypingList typing;
  // Keeps to one expireTyping coroutine at a time.
  bool typingTimerArmed = false;
  CancellationSource typingTimer;
  TypingThrottle typingThrottle;
};

namespace {

// Hooks belong to other parts of the client; their failures must not stop
// the connection's own work.
template <class Hook, class... Args>
void callHook(const Hook& hook, Args&&... args) {
  if (!hook) return;
  try {
    // Any exception from a hook is swallowed here, so callers carry on.
    hook(std::forward<Args>(args)...);
  } catch (...) {
  }
}

// The user's own delivered mark in a chat record, 0 when not listed.
std::int64_t deliveredMark(const Json& chat, const std::string& userId) {
  for (const auto& member : listField(chat, "members")) {
    if (!member.is_object()) continue;
    const auto user = member.find("user");
    // A member whose user id matches gives its delivered_seq; members that are not objects are
    // skipped.
    if (user != member.end() && findText(*user, "id") == userId) return countField(member, "delivered_seq");
  }
  return 0;
}

}  // namespace

struct RealtimeRun {
  using State = RealtimeConnection::State;
  using StatePtr = std::shared_ptr<State>;

  static void setConnection(State& state, ConnectionState value) {
    // The hook fires only on a change, so repeated disconnects report Offline once.
    if (state.connection == value) return;
    state.connection = value;
    callHook(state.hooks.connectionChanged, value);
  }

  // Runs one of the connection's HTTP calls: a 401 ends the session, any
  // other failure is left for the next catch-up to repair.
  static Task<bool> guarded(StatePtr state, std::function<Task<void>()> call) {
    bool refused = false;
    try {
      co_await call();
      co_return true;
    } catch (const ApiError& error) {
      // Only a 401 counts as a refusal; any other ApiError or exception just yields false.
      refused = error.status == 401;
    } catch (...) {
    }
    // Once stopped, a 401 no longer signs the user out.
    if (refused && !state->stopped) callHook(state->session.signedOutBy401);
    co_return false;
  }

  static Task<void> heartbeat(StatePtr state, CancellationToken stopped) {
    try {
      while (true) {
        // The token is copied each round because sleepFor takes its token by move.
        CancellationToken token = stopped;
        co_await sleepFor(kHeartbeatInterval, std::move(token));
        if (state->socket) state->socket->emit("heartbeat");
      }
    } catch (const Cancelled&) {
    }
  }

  static void stopHeartbeat(State& state) { state.heartbeat.cancel(); }

  static void onConnected(StatePtr state) {
    // The old heartbeat is cancelled before its source is replaced, so a connect with no
    // disconnect in between leaves only one loop running.
    stopHeartbeat(*state);
    state->heartbeat = CancellationSource();
    spawn(heartbeat(state, state->heartbeat.token()));
    setConnection(*state, ConnectionState::Online);
    callHook(state->hooks.revalidateDevices);
    spawn(catchUpThenWorkflows(state));
    callHook(state->hooks.refreshCallHistory);
    callHook(state->hooks.flushOutbox);
  }

  static Task<void> catchUpThenWorkflows(StatePtr state) {
    co_await catchUp(state);
    // Workflows run after the catch-up whatever its result, unless the connection was stopped.
    if (state->hooks.runDueWorkflows && !state->stopped) {
      const auto run = state->hooks.runDueWorkflows;
      co_await guarded(state, run);
    }
  }

  static Task<void> catchUp(StatePtr state) {
    const std::function<Task<bool>()> work = [state]() -> Task<bool> { co_return co_await catchUpOnce(state); };
    co_await state->catchUp.run(work);
  }

  static Task<bool> catchUpOnce(StatePtr state) {
    if (state->hooks.confirmDevice) {
      bool confirmed = false;
      const std::function<Task<void>()> confirm = [&]() -> Task<void> {
        confirmed = co_await state->hooks.confirmDevice();
      };
      co_await guarded(state, confirm);
      // When confirming fails or returns false, nothing is fetched and the catch-up reports false.
      if (!confirmed) co_return false;
    }
    callHook(state->hooks.refetchSpaces);

    // The chat list and the device messages are fetched side by side.
    Signal toDeviceDone;
    // Device messages run in their own coroutine; since guarded swallows failures, toDeviceDone is
    // always resolved.
    spawn(withCaptures([state, toDeviceDone]() mutable -> Task<void> {
      if (state->hooks.processToDevice) co_await guarded(state, state->hooks.processToDevice);
      toDeviceDone.resolve({});
    }));
    Json chats;
    const std::function<Task<void>()> fetchChats = [&]() -> Task<void> {
      const Answer answer = co_await state->api->chats();
      // A non-array answer leaves `chats` null while `listed` is still true, so the loops below
      // see no chats.
      if (answer && answer->is_array()) chats = *answer;
    };
    const bool listed = co_await guarded(state, fetchChats);
    if (listed) {
      queueChatAcks(*state, chats);
      if (state->hooks.showChatList) {
        const std::function<Task<void>()> show = [&]() -> Task<void> { co_await state->hooks.showChatList(chats); };
        co_await guarded(state, show);
      }
    }
    // Device messages must finish before afterChatList runs, and are waited for even when listing
    // failed.
    co_await toDeviceDone;
    if (listed && state->hooks.afterChatList) {
      const std::function<Task<void>()> after = [&]() -> Task<void> { co_await state->hooks.afterChatList(chats); };
      co_await guarded(state, after);
    }
    co_return listed;
  }

  // Chats whose newest message is beyond the user's delivered mark.
  static void queueChatAcks(State& state, const Json& chats) {
    for (const auto& chat : chats) {
      const auto id = findText(chat, "id");
      const auto last = findWhole(chat, "last_seq");
      // With last_seq 12 and a delivered mark of 9, 12 is queued; with a mark of 12, nothing is. A
      // user not listed has mark 0, so any positive last_seq is queued.
      if (id && last && *last > deliveredMark(chat, state.session.userId)) state.acks->queue(*id, *last);
    }
  }

  static void onMessageNew(State& state, const Json& message) {
    const auto chatId = findText(message, "chat_id");
    const auto seq = findWhole(message, "seq");
    const auto sender = findText(message, "sender_id");
    // The user's own messages and a seq of 0 or less are never acknowledged.
    if (chatId && seq && *seq > 0 && sender && *sender != state.session.userId) state.acks->queue(*chatId, *seq);
  }

  static void onTyping(StatePtr state, const Json& payload) {
    const auto chatId = findText(payload, "chat_id");
    const auto userId = findText(payload, "user_id");
    // A non-object payload gets end(), so the event is ignored below.
    const auto active = payload.is_object() ? payload.find("active") : payload.end();
    if (!chatId || !userId || active == payload.end() || !active->is_boolean()) return;
    if (state->typing.update(*chatId, *userId, active->get<bool>(), TypingClock::now())) {
      callHook(state->hooks.typingChanged, *chatId, state->typing.typingIn(*chatId));
    }
    // Called even when nothing changed, but the timer starts only when some flag has an expiry.
    armTypingExpiry(state);
  }

  static void armTypingExpiry(StatePtr state) {
    if (state->typingTimerArmed || !state->typing.nextExpiry()) return;
    state->typingTimerArmed = true;
    spawn(expireTyping(state));
  }

  // One timer for all flags: it wakes at the earliest expiry, drops what ran
  // out and sleeps again while any flag is held.
  static Task<void> expireTyping(StatePtr state) {
    try {
      while (const auto next = state->typing.nextExpiry()) {
        // ceil rounds up so the wake is not before the expiry; a past expiry is clamped to a zero
        // wait.
        const auto wait = std::chrono::ceil<Milliseconds>(*next - TypingClock::now());
        CancellationToken token = state->typingTimer.token();
        co_await sleepFor(std::max(wait, Milliseconds(0)), std::move(token));
        for (const auto& chatId : state->typing.expire(TypingClock::now())) {
          callHook(state->hooks.typingChanged, chatId, state->typing.typingIn(chatId));
        }
      }
    } catch (const Cancelled&) {
    }
    // Cleared after the loop ends or is cancelled, so the next typing event can start a new timer.
    state->typingTimerArmed = false;
  }

  static void onEvent(StatePtr state, const SocketEvent& event) {
    if (state->stopped) return;
    // A new message is acknowledged and then still passed to its hook; typing events return before
    // the hook lookup.
    if (event.name == "message.new") onMessageNew(*state, event.payload);
    if (event.name == "typing") {
      onTyping(state, event.payload);
      return;
    }
    // hookFor gives a member pointer into the hooks, or nothing for an unknown event name.
    if (const auto hook = hookFor(event.name)) callHook(state->hooks.*hook, event.payload);
  }
};

RealtimeConnection::RealtimeConnection(std::string origin, RealtimeSession session, std::shared_ptr<ApiClient> api,
                                       RealtimeHooks hooks)
    : state_(std::make_shared<State>()) {
  auto socketOrigin = parseSocketOrigin(origin);
  if (!socketOrigin) throw AddressError();
  state_->session = std::move(session);
  state_->api = std::move(api);
  state_->hooks = std::move(hooks);
  // The token is read once; a later change is not seen by this connection.
  if (state_->session.token) state_->token = state_->session.token();

  // The socket lives inside the state and reports nothing once stopped, so a
  // raw pointer back to the state stays valid for as long as it can call.
  State* state = state_.get();
  const std::weak_ptr<State> weak = state_;
  // The callback holds a weak pointer so the queue does not keep State alive; once State is gone
  // it returns without sending.
  state_->acks = std::make_unique<DeliveryAcks>([weak](Json acks) -> Task<void> {
    const auto owner = weak.lock();
    if (!owner) co_return;
    const std::function<Task<void>()> send = [&]() -> Task<void> { co_await owner->api->ackDelivered(acks); };
    // Raising tells DeliveryAcks the batch was not taken, so the batch's marks go back into the
    // queue.
    if (!co_await RealtimeRun::guarded(owner, send)) throw std::runtime_error("acknowledgements not sent");
  });
  SocketClientEvents events;
  events.connected = [weak] {
    if (auto owner = weak.lock()) RealtimeRun::onConnected(owner);
  };
  // A closed transport only stops the heartbeat; the state goes Offline only on disconnected.
  events.transportClosed = [state] { RealtimeRun::stopHeartbeat(*state); };
  events.disconnected = [state] {
    RealtimeRun::stopHeartbeat(*state);
    RealtimeRun::setConnection(*state, ConnectionState::Offline);
  };
  events.event = [weak](const SocketEvent& event) {
    if (auto owner = weak.lock()) RealtimeRun::onEvent(owner, event);
  };
  auto auth = [state] {
    Json fields = Json::object();
    // An empty token is left out of the auth fields.
    if (state->token && !state->token->empty()) fields["token"] = *state->token;
    if (state->away) fields["away"] = true;
    return fields;
  };
  state_->socket = std::make_unique<SocketClient>(std::move(*socketOrigin), std::move(auth), std::move(events));
}

RealtimeConnection::~RealtimeConnection() { stop(); }

void RealtimeConnection::start() {
  // Once stopped, start does nothing, so a stopped connection cannot be restarted.
  if (!state_->stopped) state_->socket->start();
}

void RealtimeConnection::stop() {
  state_->stopped = true;
  state_->socket->stop();
  RealtimeRun::stopHeartbeat(*state_);
  state_->typingTimer.cancel();
  // A collection waiting out its time would outlive the connection.
  state_->acks->stop();
}

Task<void> RealtimeConnection::stopped() {
  stop();
  // Returns only when the socket client reports it has finished.
  co_await state_->socket->finished();
}

ConnectionState RealtimeConnection::connection() const { return state_->connection; }

const SocketClient& RealtimeConnection::socket() const { return *state_->socket; }

Task<void> RealtimeConnection::catchUp() { return RealtimeRun::catchUp(state_); }

void RealtimeConnection::sendTyping(const std::string& chatId, bool active) {
  if (state_->stopped) return;
  const auto now = TypingClock::now();
  // prepareChat is called only when typing starts and the throttle allows it.
  if (active && state_->typingThrottle.shouldPrepare(chatId, now)) callHook(state_->hooks.prepareChat, chatId);
  if (state_->typingThrottle.shouldSend(chatId, active, now)) {
    state_->socket->emit("typing", Json{{"chat_id", chatId}, {"active", active}});
  }
}

std::set<std::string> RealtimeConnection::typingIn(const std::string& chatId) const {
  return state_->typing.typingIn(chatId);
}

void RealtimeConnection::setAway(bool away) {
  // Setting the same value again emits nothing.
  if (state_->away == away) return;
  state_->away = away;
  state_->socket->emit("away", Json{{"away", away}});
}

}  // namespace velna::core
