/*
 * Collects delivery marks per chat, keeping the highest seq for each, and sends them in batches
 * after a short wait. queue starts at most one collect coroutine at a time. That coroutine sleeps,
 * clears the collecting flag, then drains the marks through the send callback. A failed batch goes
 * back into the marks and ends the run. State is shared, so a coroutine that outlives the object
 * still has its marks and cancellation source.
 */
#include "core/realtime/delivery_acks.h"

#include "core/runtime/timers.h"

namespace velna::core {

void DeliveryMarks::add(const std::string& chatId, std::int64_t seq) {
  auto [mark, inserted] = marks_.try_emplace(chatId, seq);
  // try_emplace leaves an existing entry alone, so only a higher seq replaces it: adding 7 then 5
  // keeps 7.
  if (!inserted && mark->second < seq) mark->second = seq;
}

std::vector<DeliveryMark> DeliveryMarks::take(std::size_t limit) {
  std::vector<DeliveryMark> batch;
  while (!marks_.empty() && batch.size() < limit) {
    // extract moves the key out of its node instead of copying it; the map is ordered by chat id,
    // so batches go out in that order.
    auto first = marks_.extract(marks_.begin());
    batch.push_back({std::move(first.key()), first.mapped()});
  }
  return batch;
}

Json ackBody(const std::vector<DeliveryMark>& batch) {
  Json acks = Json::array();
  for (const auto& mark : batch) acks.push_back({{"chat_id", mark.chatId}, {"seq", mark.seq}});
  return acks;
}

DeliveryAcks::DeliveryAcks(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

DeliveryAcks::~DeliveryAcks() { stop(); }

void DeliveryAcks::stop() { state_->stop.cancel(); }

void DeliveryAcks::queue(const std::string& chatId, std::int64_t seq) {
  state_->marks.add(chatId, seq);
  // The flag stops a second collection from being spawned; after stop the mark is still stored but
  // no collection begins.
  if (state_->collecting || state_->stop.cancelled()) return;
  state_->collecting = true;
  spawn(collect(state_));
}

Task<void> DeliveryAcks::collect(std::shared_ptr<State> state) {
  try {
    CancellationToken stopped = state->stop.token();
    co_await sleepFor(kAckCollectTime, std::move(stopped));
  } catch (const Cancelled&) {
    co_return;
  }
  // Marks queued from here on start the next collection.
  state->collecting = false;
  while (!state->marks.empty() && !state->stop.cancelled()) {
    auto batch = state->marks.take(kAckBatchSize);
    bool sent = true;
    try {
      Json body = ackBody(batch);
      co_await state->send(std::move(body));
    } catch (...) {
      sent = false;
    }
    if (!sent) {
      // Back in line for the next collection, below any newer mark.
      for (const auto& mark : batch) state->marks.add(mark.chatId, mark.seq);
      co_return;
    }
  }
}

}  // namespace velna::core
