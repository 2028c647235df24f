// A transfer sink that keeps what it hears, for tests that wait on it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "core/http/relay_client.h"

namespace velna::core::testing {

class RecordingSink final : public TransferSink {
 public:
  // Answers Busy to this many chunks before taking one.
  explicit RecordingSink(int busyTurns = 0) : busyTurns_(busyTurns) {}

  void head(FetchHead received) override {
    std::lock_guard lock(mutex_);
    head_ = std::move(received);
    changed_.notify_all();
  }
  Delivery chunk(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (busyTurns_ > 0) {
      --busyTurns_;
      return Delivery::Busy;
    }
    body_.append(bytes);
    ++chunks_;
    changed_.notify_all();
    return Delivery::Taken;
  }
  void end(std::optional<std::string> failure) override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }

  // Waits for the end; answers the failure, or nothing.
  std::optional<std::string> waitForEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_; });
    return failure_;
  }
  void waitForChunk() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return chunks_ > 0; });
  }
  std::optional<FetchHead> head() const {
    std::lock_guard lock(mutex_);
    return head_;
  }
  std::string body() const {
    std::lock_guard lock(mutex_);
    return body_;
  }
  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int busyTurns_;
  std::optional<FetchHead> head_;
  std::string body_;
  int chunks_ = 0;
  bool ended_ = false;
  std::optional<std::string> failure_;
};

}  // namespace velna::core::testing
