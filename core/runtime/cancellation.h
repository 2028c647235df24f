// Cooperative cancellation: a source cancels, operations holding its token
// stop at their next wait and raise Cancelled.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace velna::core {

struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

class CancellationToken {
 public:
  CancellationToken() = default;

  bool cancelled() const { return state_ && state_->cancelled; }
  void throwIfCancelled() const {
    if (cancelled()) throw Cancelled();
  }

  // Calls `callback` on cancellation (at once when already cancelled). The
  // answer removes the callback; 0 means nothing was registered.
  std::size_t onCancel(std::function<void()> callback) const {
    if (!state_) return 0;
    if (state_->cancelled) {
      callback();
      return 0;
    }
    const auto id = ++state_->lastId;
    state_->callbacks.emplace(id, std::move(callback));
    return id;
  }
  void remove(std::size_t id) const {
    if (state_) state_->callbacks.erase(id);
  }

 private:
  friend class CancellationSource;
  struct State {
    bool cancelled = false;
    std::size_t lastId = 0;
    std::map<std::size_t, std::function<void()>> callbacks;
  };
  explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class CancellationSource {
 public:
  CancellationSource() : state_(std::make_shared<CancellationToken::State>()) {}
  CancellationToken token() const { return CancellationToken(state_); }
  void cancel() {
    if (state_->cancelled) return;
    state_->cancelled = true;
    for (auto& [id, callback] : std::exchange(state_->callbacks, {})) callback();
  }
  bool cancelled() const { return state_->cancelled; }

 private:
  std::shared_ptr<CancellationToken::State> state_;
};

}  // namespace velna::core
