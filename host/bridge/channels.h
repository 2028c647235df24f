// Numbered one-way message pipes from the host to the page. The page pulls
// each channel's messages in order; the host may send from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velna::host {

struct ChannelMessage {
  enum class Kind { Json, Raw, Closed };
  Kind kind;
  std::string body;  // JSON text or raw bytes; empty for Closed
};

class Channels {
 public:
  // Channel 0 carries the host's events (deep links and the like) to the page.
  static constexpr std::uint32_t kEvents = 0;
  // Bounds what a page that never pulls can make the host hold: a queue
  // takes a message while it holds fewer than kMaxQueued messages and the
  // message fits in kMaxQueuedBytes (an empty queue takes any one message,
  // so a large one cannot stall its channel for good).
  static constexpr std::size_t kMaxChannels = 4096;
  static constexpr std::size_t kMaxQueued = 4096;
  static constexpr std::size_t kMaxQueuedBytes = 8 << 20;

  using Waiter = std::function<void(ChannelMessage)>;

  // Makes sure the channel exists (the command that names it, or the page's
  // first pull, may come first). False when too many channels are open.
  bool open(std::uint32_t id);
  // Queues a message for an open channel; false when the channel is not open
  // (the page closed it) or its queue is full.
  bool send(std::uint32_t id, ChannelMessage message);
  // Queues a channel's last message past the bounds: the message that ends
  // a stream must never be lost to a full queue, and each stream has only
  // one. False only when the channel is not open.
  bool sendLast(std::uint32_t id, ChannelMessage message);
  // Like send, but messages still queued are dropped first: for channels
  // whose every message is a whole state, a page that has not pulled yet
  // only needs the latest.
  bool sendLatest(std::uint32_t id, ChannelMessage message);
  // Hands the next message to `waiter`, now or when it is sent. Only one pull
  // may wait per channel: an earlier waiter is answered with Closed. Answers
  // false when the channel cannot be opened.
  bool next(std::uint32_t id, Waiter waiter);
  // The page is done with the channel: drops it and its queue. False when no
  // such channel is open.
  bool close(std::uint32_t id);

  std::size_t openCount() const;
  bool isOpen(std::uint32_t id) const;
  // Bytes waiting in the channel's queue; 0 for a channel that is not open.
  std::size_t queuedBytes(std::uint32_t id) const;

 private:
  enum class Queueing { Bounded, ReplaceQueued, Unbounded };
  bool deliver(std::uint32_t id, ChannelMessage message, Queueing queueing);

  struct Channel {
    std::deque<ChannelMessage> queue;
    std::size_t bytes = 0;  // of the queued bodies
    Waiter waiter;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Channel> channels_;
};

}  // namespace velna::host
