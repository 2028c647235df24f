/*
 * Keeps one socket session with the service alive. start spawns a loop that opens a websocket (or
 * falls back to long polling), sends a Connect packet carrying the auth JSON, answers pings, and
 * passes events on only after the server confirms the connection. When an attempt ends, the loop
 * drops the transport, outbox and connected flag, reports a lost connection or counts a failed
 * attempt, then waits a jittered backoff and tries again. Everything lives in a shared State, so
 * spawned tasks keep it alive after the client object is gone. stop cancels, closes the transport,
 * and finished resolves once the loop has exited.
 */
#include "core/realtime/socket_client.h"

#include <vector>

#include "core/realtime/polling_transport.h"
#include "core/realtime/reconnect_backoff.h"
#include "core/realtime/websocket_transport.h"
#include "core/runtime/deferred.h"
#include "core/runtime/timers.h"

namespace velna::core {

struct SocketClient::State {
  std::shared_ptr<IoThread> io = std::make_shared<IoThread>();
  SocketOrigin origin;
  std::function<Json()> auth;
  SocketClientEvents events;

  bool started = false;
  // Cancelled once, by stop; the retry loop, the packet loop and the backoff sleep all check it.
  CancellationSource stop;
  std::shared_ptr<EngineTransport> transport;
  std::string transportName;
  // True only between the server's Connect reply and the end of that attempt; emit and event
  // delivery are gated on it.
  bool connected = false;
  // Counts attempts that ended without connecting; nothing resets it, even after a later
  // connection succeeds.
  unsigned failedAttempts = 0;
  std::vector<EnginePacket> outbox;
  // Ensures at most one write task drains the outbox at a time.
  bool writing = false;
  Signal finished;
};

namespace {

EnginePacket socketMessage(const SocketPacket& packet) {
  return EnginePacket{EngineType::Message, encodeSocketPacket(packet), false};
}

}  // namespace

// The pieces of one connection's life, kept out of the header.
struct SocketClientRun {
  using StatePtr = std::shared_ptr<SocketClient::State>;

  // Sends what is queued, one batch at a time, through the transport of the
  // session that queued it.
  static Task<void> write(StatePtr state, std::shared_ptr<EngineTransport> transport) {
    // Stops once a newer attempt has replaced the transport, so packets queued for an old session
    // never go out on a new one. Packets queued during a send form the next batch.
    while (!state->outbox.empty() && state->transport == transport) {
      auto batch = std::exchange(state->outbox, {});
      try {
        co_await transport->send(std::move(batch));
      } catch (...) {
        // A failed send closes the transport; what is left in the outbox is cleared when serve
        // resets the attempt.
        transport->close();
        break;
      }
    }
    state->writing = false;
  }

  static void enqueue(const StatePtr& state, EnginePacket packet) {
    // With no transport, before an attempt opens one or between attempts, packets are dropped
    // rather than queued.
    if (!state->transport) return;
    state->outbox.push_back(std::move(packet));
    if (state->writing) return;
    state->writing = true;
    spawn(write(state, state->transport));
  }

  // Ends an attempt that has not connected within the limit.
  static Task<void> limitAttempt(StatePtr state, std::shared_ptr<bool> timedOut, CancellationToken connected) {
    try {
      // Cancelled once the server confirms the connection or the attempt ends, and then it returns
      // quietly.
      co_await sleepFor(kConnectTimeout, std::move(connected));
    } catch (const Cancelled&) {
      co_return;
    }
    *timedOut = true;
    if (state->transport) state->transport->close();
  }

  static Task<EngineOpen> openTransport(StatePtr state, std::shared_ptr<bool> timedOut) {
    state->transport = std::make_shared<WebSocketTransport>(state->io, state->origin);
    state->transportName = "websocket";
    try {
      co_return co_await state->transport->open();
    } catch (const TransportClosed&) {
      // Only a websocket failure that is neither a stop nor a timeout goes on to try polling.
      if (state->stop.cancelled() || *timedOut) throw;
    }
    state->transport = std::make_shared<PollingTransport>(state->io, state->origin);
    state->transportName = "polling";
    co_return co_await state->transport->open();
  }

  // One attempt and, when it connects, the connection's life. True when the
  // server ended it on purpose.
  static Task<bool> attempt(StatePtr state) {
    // Shared with limitAttempt, which can outlive this attempt.
    auto timedOut = std::make_shared<bool>(false);
    CancellationSource connectedSource;
    spawn(limitAttempt(state, timedOut, connectedSource.token()));
    struct EndLimit {
      CancellationSource& source;
      ~EndLimit() { source.cancel(); }
    };
    // Its destructor cancels the time limit on every exit, whether by return or by throw.
    const EndLimit endLimit{connectedSource};

    co_await openTransport(state, timedOut);
    const auto transport = state->transport;
    // Read on each attempt, so every handshake carries the current auth.
    const Json auth = state->auth();
    enqueue(state, socketMessage(SocketPacket{SocketType::Connect, "/", std::nullopt, 0, auth}));
    while (true) {
      const auto packets = co_await transport->receive();
      for (const auto& packet : packets) {
        // After stop, the rest of a received batch is ignored.
        if (state->stop.cancelled()) co_return false;
        switch (packet.type) {
          case EngineType::Ping:
            enqueue(state, EnginePacket{EngineType::Pong, packet.data, false});
            break;
          case EngineType::Close:
            co_return false;
          case EngineType::Message: {
            if (packet.binary) break;  // the service sends no binary events
            const auto message = decodeSocketPacket(packet.data);
            if (!message || message->nsp != "/") break;
            // A repeated Connect is ignored, so the connected event fires at most once per
            // attempt.
            if (message->type == SocketType::Connect && !state->connected) {
              connectedSource.cancel();
              state->connected = true;
              if (state->events.connected) state->events.connected();
            } else if (message->type == SocketType::ConnectError) {
              // serve swallows this. Because the attempt never connected, it counts as a failed
              // attempt and is retried after backoff.
              throw TransportClosed("handshake refused");
            } else if (message->type == SocketType::Disconnect) {
              // A server Disconnect makes serve return without retrying.
              co_return true;
            } else if (const auto event = eventOf(*message); event && state->connected && state->events.event) {
              state->events.event(*event);
            }
            break;
          }
          default:
            break;
        }
      }
    }
  }

  static Task<void> run(StatePtr state) {
    co_await serve(state);
    state->finished.resolve({});
  }

  static Task<void> serve(StatePtr state) {
    unsigned backoff = 0;
    while (!state->stop.cancelled()) {
      bool ended = false;
      try {
        // Any exception, including a refused handshake or a timeout, ends the attempt just as a
        // close does.
        ended = co_await attempt(state);
      } catch (...) {
      }
      if (state->transport) state->transport->close();
      state->transport.reset();
      state->transportName.clear();
      state->outbox.clear();
      // Reset before the hooks run, so they already see the socket as disconnected.
      const bool wasConnected = std::exchange(state->connected, false);
      if (state->stop.cancelled()) co_return;
      if (wasConnected) {
        // After a lost connection the first retry waits reconnectDelay(0): 1000 ms moved by up to
        // ±500, so between 500 and 1500 ms.
        backoff = 0;
        if (state->events.transportClosed) state->events.transportClosed();
        if (state->events.disconnected) state->events.disconnected();
      } else {
        ++state->failedAttempts;
      }
      if (ended) co_return;
      try {
        // Successive waits are 1000±500, 2000±1000, then 4000±2000 ms, each capped at 5000, so
        // from the third failure on the wait is often the cap.
        const auto delay = reconnectDelay(backoff++, randomSpread());
        CancellationToken stopped = state->stop.token();
        co_await sleepFor(delay, std::move(stopped));
      } catch (const Cancelled&) {
        co_return;
      }
    }
  }
};

SocketClient::SocketClient(SocketOrigin origin, std::function<Json()> auth, SocketClientEvents events)
    : state_(std::make_shared<State>()) {
  state_->origin = std::move(origin);
  state_->auth = std::move(auth);
  state_->events = std::move(events);
}

SocketClient::~SocketClient() { stop(); }

void SocketClient::start() {
  // A second start does nothing; the loop runs once per client.
  if (state_->started) return;
  state_->started = true;
  spawn(SocketClientRun::run(state_));
}

void SocketClient::stop() {
  state_->stop.cancel();
  if (state_->transport) state_->transport->close();
  // run was never spawned, so nothing else would resolve finished.
  if (!state_->started) state_->finished.resolve({});
}

Task<void> SocketClient::finished() {
  const Signal done = state_->finished;
  co_await done;
}

bool SocketClient::connected() const { return state_->connected; }

// Empty while not connected, even during an attempt that has already chosen a transport.
std::string SocketClient::transportName() const { return state_->connected ? state_->transportName : ""; }

unsigned SocketClient::failedAttempts() const { return state_->failedAttempts; }

void SocketClient::emit(std::string_view name, const Json& payload) {
  // Events emitted while not connected are dropped, not kept for the next connection.
  if (!state_->connected) return;
  SocketClientRun::enqueue(state_, socketMessage(eventPacket(name, payload)));
}

}  // namespace velna::core
