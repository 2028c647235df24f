/*
 * Implements Channels as a map from channel id to a queue, its byte count and at most one parked
 * waiter, all guarded by one mutex. Every send goes through deliver, which either hands the
 * message to a parked waiter or queues it under the bounds its Queueing selects. next pops the
 * queued front or parks the waiter, and close drops the channel. Waiters are called only after the
 * lock is released, so a waiter may call back into Channels.
 */
#include "host/bridge/channels.h"

#include <utility>

namespace velna::host {

bool Channels::open(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  // Opening an open channel succeeds and keeps its queue.
  if (channels_.contains(id)) return true;
  if (channels_.size() >= kMaxChannels) return false;
  channels_.emplace(id, Channel{});
  return true;
}

bool Channels::send(std::uint32_t id, ChannelMessage message) {
  return deliver(id, std::move(message), Queueing::Bounded);
}

bool Channels::sendLast(std::uint32_t id, ChannelMessage message) {
  return deliver(id, std::move(message), Queueing::Unbounded);
}

bool Channels::sendLatest(std::uint32_t id, ChannelMessage message) {
  return deliver(id, std::move(message), Queueing::ReplaceQueued);
}

bool Channels::deliver(std::uint32_t id, ChannelMessage message, Queueing queueing) {
  Waiter waiter;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return false;
    auto& channel = it->second;
    // A channel never has both queued messages and a waiter: messages are queued only while no
    // pull waits.
    if (!channel.waiter) {
      if (queueing == Queueing::ReplaceQueued) {
        channel.queue.clear();
        channel.bytes = 0;
      }
      const bool full = channel.queue.size() >= kMaxQueued || channel.bytes + message.body.size() > kMaxQueuedBytes;
      // An empty queue takes any message, so a 10 MB message is queued; the next one is refused
      // because the byte bound is passed. ReplaceQueued empties the queue first and so always
      // succeeds; Unbounded skips the check.
      if (queueing != Queueing::Unbounded && !channel.queue.empty() && full) return false;
      channel.bytes += message.body.size();
      channel.queue.push_back(std::move(message));
      return true;
    }
    // The waiter is taken under the lock, so only one sender can receive it.
    waiter = std::exchange(channel.waiter, nullptr);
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
      // A pull can open the channel, within the same kMaxChannels bound as open.
      it = channels_.emplace(id, Channel{}).first;
    }
    auto& channel = it->second;
    if (!channel.queue.empty()) {
      ready = std::move(channel.queue.front());
      channel.queue.pop_front();
      channel.bytes -= ready->body.size();
    } else {
      superseded = std::exchange(channel.waiter, std::move(waiter));
    }
  }
  // The replaced pull is answered with Closed, so each waiter gets exactly one answer.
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
    // Queued messages are dropped unread; only a parked waiter learns of the close.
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

std::size_t Channels::queuedBytes(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = channels_.find(id);
  return it == channels_.end() ? 0 : it->second.bytes;
}

std::size_t Channels::openCount() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

}  // namespace velna::host
