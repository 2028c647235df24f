// Delivery acknowledgements: marks are collected for a short while, the
// highest `seq` per chat kept, and sent together in batches so that a burst
// of messages costs one request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/web/address.h"
#include "core/runtime/cancellation.h"
#include "core/runtime/task.h"

namespace velna::core {

inline constexpr std::chrono::milliseconds kAckCollectTime{1500};
inline constexpr std::size_t kAckBatchSize = 500;

struct DeliveryMark {
  std::string chatId;
  std::int64_t seq = 0;
  bool operator==(const DeliveryMark&) const = default;
};

// The marks waiting to be sent, highest per chat.
class DeliveryMarks {
 public:
  // Keeps `seq` unless the chat already waits with a higher one. A batch that
  // failed goes back in the same way, so a newer mark is never lowered.
  void add(const std::string& chatId, std::int64_t seq);
  // Takes up to `limit` marks out.
  std::vector<DeliveryMark> take(std::size_t limit);
  bool empty() const { return marks_.empty(); }

 private:
  std::map<std::string, std::int64_t> marks_;
};

// The body of one `ackDelivered` call.
Json ackBody(const std::vector<DeliveryMark>& batch);

class DeliveryAcks {
 public:
  // Sends one batch (the `acks` list); raising means the batch was not taken.
  using Send = std::function<Task<void>(Json acks)>;

  explicit DeliveryAcks(Send send);
  ~DeliveryAcks();
  DeliveryAcks(const DeliveryAcks&) = delete;
  DeliveryAcks& operator=(const DeliveryAcks&) = delete;

  // Queues a mark; the first mark after a quiet time starts the collection.
  void queue(const std::string& chatId, std::int64_t seq);
  // Ends a collection under way without sending; marks queued afterwards are
  // not sent either (the next connection acknowledges them again).
  void stop();

 private:
  struct State {
    Send send;
    DeliveryMarks marks;
    bool collecting = false;
    CancellationSource stop;
  };
  static Task<void> collect(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace velna::core
