#include "host/bridge/channels.h"

#include <utility>

namespace velna::host {

bool Channels::open(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  if (channels_.contains(id)) return true;
  if (channels_.size() >= kMaxChannels) return false;
  channels_.emplace(id, Channel{});
  return true;
}

bool Channels::send(std::uint32_t id, ChannelMessage message) { return deliver(id, std::move(message), false); }

bool Channels::sendLatest(std::uint32_t id, ChannelMessage message) {
  return deliver(id, std::move(message), true);
}

bool Channels::deliver(std::uint32_t id, ChannelMessage message, bool replaceQueued) {
  Waiter waiter;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return false;
    if (!it->second.waiter) {
      if (replaceQueued) it->second.queue.clear();
      if (it->second.queue.size() >= kMaxQueued) return false;
      it->second.queue.push_back(std::move(message));
      return true;
    }
    waiter = std::exchange(it->second.waiter, nullptr);
  }
  // Outside the lock: the waiter may pull again straight away.
  waiter(std::move(message));
  return true;
}

bool Channels::next(std::uint32_t id, Waiter waiter) {
  Waiter superseded;
  std::optional<ChannelMessage> ready;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) {
      if (channels_.size() >= kMaxChannels) return false;
      it = channels_.emplace(id, Channel{}).first;
    }
    auto& channel = it->second;
    if (!channel.queue.empty()) {
      ready = std::move(channel.queue.front());
      channel.queue.pop_front();
    } else {
      superseded = std::exchange(channel.waiter, std::move(waiter));
    }
  }
  if (superseded) superseded({ChannelMessage::Kind::Closed, {}});
  if (ready) waiter(std::move(*ready));
  return true;
}

bool Channels::close(std::uint32_t id) {
  Waiter waiter;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return false;
    waiter = std::move(it->second.waiter);
    channels_.erase(it);
  }
  if (waiter) waiter({ChannelMessage::Kind::Closed, {}});
  return true;
}

bool Channels::isOpen(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return channels_.contains(id);
}

std::size_t Channels::openCount() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

}  // namespace velna::host
