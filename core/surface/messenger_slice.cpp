/*
 * Connects surface operations and slices to whichever MessengerClient the source currently
 * answers. onMessenger checks for a client on each call. messengerSlice reads the current client's
 * state whenever a value is read. For each watch it creates a SliceWatch, which subscribes to the
 * client and resubscribes when the source reports a change. The watcher is called only for
 * snapshots that differs marks as relevant to the key.
 */
#include "core/surface/messenger_slice.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace velna::core {

std::shared_ptr<MessengerClient> signedIn(const MessengerSource& source) {
  std::shared_ptr<MessengerClient> client = source.current();
  if (!client) throw std::runtime_error(std::string(kSignedOutText));
  return client;
}

SurfaceOperation onMessenger(MessengerSource source, MessengerWork work) {
  return [source = std::move(source), work = std::move(work)](Json args) -> Task<Json> {
    std::shared_ptr<MessengerClient> client = signedIn(source);
    Task<Json> running = work(std::move(client), std::move(args));
    co_return co_await running;
  };
}

namespace {

// One watch of a slice: follows the current client through sign-ins and
// sign-outs and reports only the snapshots that `differs` says matter.
class SliceWatch : public std::enable_shared_from_this<SliceWatch> {
 public:
  using Differs = std::function<bool(const ClientState&, const ClientState&)>;

  SliceWatch(MessengerSource source, Differs differs, std::function<void()> changed)
      : source_(std::move(source)), differs_(std::move(differs)), changed_(std::move(changed)) {}

  // Must run only after the watch is owned by a shared_ptr, because weak_from_this is empty before
  // that. The callbacks hold weak pointers, so a watch that was stopped and released ignores late
  // calls.
  void start() {
    std::weak_ptr<SliceWatch> weak = weak_from_this();
    stopChanges_ = source_.changes([weak] {
      if (auto self = weak.lock()) self->follow();
    });
    // Attaches to the current client right away instead of waiting for the first change.
    follow();
  }

  void stop() {
    // exchange clears the stop before calling it, so a second stop() does not call it again.
    if (stopChanges_) std::exchange(stopChanges_, nullptr)();
    detach();
  }

 private:
  void follow() {
    std::shared_ptr<MessengerClient> now = source_.current();
    // Same client, or still none: there is nothing to resubscribe and nothing to report.
    if (now == client_) return;
    detach();
    client_ = std::move(now);
    if (client_) {
      // The state at attach time is the baseline that differs compares the next snapshots against.
      last_ = client_->getState();
      std::weak_ptr<SliceWatch> weak = weak_from_this();
      listener_ = client_->subscribe([weak](const StateSnapshot& next) {
        if (auto self = weak.lock()) self->seen(next);
      });
    }
    // Every switch of client is reported, including to none, because the slice's value depends on
    // which client is current.
    changed_();
  }

  void seen(const StateSnapshot& next) {
    // A null snapshot is ignored. With no baseline, the first snapshot is always reported.
    if (!next || (last_ && !differs_(*last_, *next))) return;
    last_ = next;
    changed_();
  }

  void detach() {
    if (client_) client_->unsubscribe(listener_);
    client_.reset();
    last_.reset();
  }

  MessengerSource source_;
  Differs differs_;
  std::function<void()> changed_;
  std::function<void()> stopChanges_;
  std::shared_ptr<MessengerClient> client_;
  std::size_t listener_ = 0;
  StateSnapshot last_;
};

}  // namespace

SurfaceSlice messengerSlice(MessengerSource source, std::function<Json(const ClientState*, const Json& key)> value,
                            std::function<bool(const ClientState&, const ClientState&, const Json& key)> differs) {
  return SurfaceSlice{
      .value =
          [source, value](const Json& key) {
            // The value is computed from the current state on each read, with null state while
            // signed out.
            const std::shared_ptr<MessengerClient> client = source.current();
            const StateSnapshot state = client ? client->getState() : nullptr;
            return value(state.get(), key);
          },
      .watch =
          [source, differs](const Json& key, std::function<void()> changed) {
            auto watch = std::make_shared<SliceWatch>(
                source, [differs, key](const ClientState& a, const ClientState& b) { return differs(a, b, key); },
                std::move(changed));
            watch->start();
            // The stop function owns the watch, so the watch lives until the watcher calls it.
            return std::function<void()>([watch] { watch->stop(); });
          },
  };
}

}  // namespace velna::core
