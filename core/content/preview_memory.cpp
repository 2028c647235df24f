/*
 * Answers a preview request in one of three ways: from the remembered map, by awaiting the
 * Deferred of a fetch already in flight, or by fetching now. After a fetch it clears the in-flight
 * entry, remembers the outcome and resolves the Deferred for the callers waiting on it. remember
 * records first insertion order in order_ and evicts the oldest addresses beyond kCapacity.
 */
#include "core/content/preview_memory.h"

namespace velna::core {

Task<PreviewMemory::Preview> PreviewMemory::preview(std::string url) {
  if (auto it = previews_.find(url); it != previews_.end()) co_return it->second;
  if (auto it = inFlight_.find(url); it != inFlight_.end()) {
    // A local copy is awaited because the fetching call erases the map entry before it resolves.
    Deferred<Preview> shared = it->second;
    co_return co_await shared;
  }
  Deferred<Preview> outcome;
  inFlight_.emplace(url, outcome);
  Preview fetched;
  try {
    Task<Preview> pending = fetch_(url);  // a named local: see BlockingCall on temporaries
    fetched = co_await pending;
  } catch (...) {
    fetched.reset();  // a failure counts as no preview
  }
  // A JSON null from the service is treated as no preview.
  if (fetched && fetched->is_null()) fetched.reset();
  // Erasing before remembering and resolving means a later call for this url finds the remembered
  // outcome instead of a finished Deferred.
  inFlight_.erase(url);
  remember(url, fetched);
  outcome.resolve(fetched);
  co_return fetched;
}

void PreviewMemory::remember(const std::string& url, Preview preview) {
  // Only a newly inserted url is appended to order_. Replacing a value keeps the url's existing
  // place in the eviction order.
  if (previews_.insert_or_assign(url, std::move(preview)).second) order_.push_back(url);
  while (order_.size() > kCapacity) {
    previews_.erase(order_.front());
    order_.pop_front();
  }
}

}  // namespace velna::core
