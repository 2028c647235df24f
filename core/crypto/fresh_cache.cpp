/*
 * Caches JSON values by key. Fresh values are served directly, stale ones are served while a
 * background reload runs, and a missing value is loaded once with every reader sharing that load.
 * All state sits in a shared State, so spawned loads outlive the FreshCache that started them.
 * Each load carries a generation, and only the newest load for a key may write its entry or clear
 * its pending slot, so keep, forget and later loads override older loads while those loads'
 * waiters still receive their values.
 */
#include "core/crypto/fresh_cache.h"

namespace velna::core {

FreshCache::FreshCache(CacheClock clock) : state_(std::make_shared<State>()) {
  // An empty clock falls back to steady_clock.
  state_->clock = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
}

Deferred<FreshCache::Json> FreshCache::startLoad(const std::shared_ptr<State>& state, const std::string& key,
                                                 Loader load) {
  // Generations only grow, so a later load for the same key gets a larger number and replaces the
  // pending slot.
  const std::uint64_t generation = ++state->generations;
  Deferred<Json> result;
  state->loads.insert_or_assign(key, Load{generation, result});
  auto run = [state, key, generation, result, load = std::move(load)]() mutable -> Task<void> {
    const auto newest = [&] {
      const auto it = state->loads.find(key);
      return it != state->loads.end() && it->second.generation == generation;
    };
    try {
      Json value = co_await load();
      if (newest()) {
        state->entries.insert_or_assign(key, Entry{state->clock(), value});
        state->loads.erase(key);
      }
      // Waiters get the value even when a newer load has superseded this one.
      result.resolve(std::move(value));
    } catch (...) {
      if (newest()) state->loads.erase(key);
      result.reject(std::current_exception());
    }
  };
  spawn(withCaptures(std::move(run)));
  return result;
}

Task<FreshCache::Json> FreshCache::read(std::string key, bool force, Loader load) {
  const std::shared_ptr<State> state = state_;
  if (!force) {
    const auto entry = state->entries.find(key);
    if (entry != state->entries.end()) {
      const auto age = state->clock() - entry->second.at;
      if (age < kCacheFresh) co_return entry->second.value;
      // Between the fresh and stale ages, the old value returns at once, and a reload starts only
      // if none is pending.
      if (age < kCacheStale) {
        Json value = entry->second.value;
        if (!state->loads.contains(key)) startLoad(state, key, std::move(load));
        co_return value;
      }
    }
    const auto pending = state->loads.find(key);
    if (pending != state->loads.end()) {
      const Deferred<Json> shared = pending->second.result;
      co_return co_await shared;
    }
  }
  const Deferred<Json> started = startLoad(state, key, std::move(load));
  co_return co_await started;
}

void FreshCache::keep(const std::string& key, Json value) {
  state_->loads.erase(key);  // a load that started before the write must not overwrite it
  state_->entries.insert_or_assign(key, Entry{state_->clock(), std::move(value)});
}

void FreshCache::ageAll() {
  const auto limit = state_->clock() - kCacheFresh;
  // Using min leaves older entries unchanged; the rest get an age of exactly kCacheFresh, which is
  // no longer fresh, so the next read reloads them.
  for (auto& [key, entry] : state_->entries) entry.at = std::min(entry.at, limit);
}

void FreshCache::forget(const std::string& key) {
  state_->entries.erase(key);
  state_->loads.erase(key);
}

void FreshCache::forgetAll() {
  state_->entries.clear();
  state_->loads.clear();
}

std::optional<FreshCache::Json> FreshCache::peek(const std::string& key) const {
  const auto it = state_->entries.find(key);
  if (it == state_->entries.end()) return std::nullopt;
  return it->second.value;
}

}  // namespace velna::core
