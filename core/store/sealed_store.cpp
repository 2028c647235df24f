#include "core/store/sealed_store.h"

#include "core/runtime/locks.h"
#include "core/store/sealed_record.h"

namespace velna::core {

using CacheKey = DerivedKey::Shared;

struct SealedStore::State {
  Database table;
  KeyedQueue queues;
  DerivedKey cacheKey;

  // A key that cannot be had (the secret store locked or not running yet)
  // fails the operation: what is stored must not read as nothing.
  Task<CacheKey> sealingKey() {
    try {
      co_return co_await cacheKey.get();
    } catch (const std::exception&) {
      throw StoreError(std::string(kSealingKeyUnavailable));
    }
  }

  // Seals a plain value left under a sealed key, unless something else was
  // stored there meanwhile. Background work: its failures are dropped and the
  // next read tries again.
  static Task<void> reseal(std::shared_ptr<State> state, std::string key) {
    auto turn = co_await state->queues.acquire(key);
    auto stored = co_await state->table.get(key);
    if (!stored || isSealedRecord(*stored)) co_return;
    auto sealingKey = co_await state->sealingKey();
    co_await state->table.set(key, sealRecord(*sealingKey, key, *stored));
  }
};

SealedStore::SealedStore(Database table, PickleKeySource pickleKey)
    : state_(std::make_shared<State>(State{std::move(table), {}, DerivedKey(std::move(pickleKey), deriveCacheKey)})) {}

Task<std::optional<Value>> SealedStore::get(std::string key) {
  auto state = state_;
  if (!isSealedKey(key)) co_return co_await state->table.get(std::move(key));
  auto turn = co_await state->queues.acquire(key);
  auto stored = co_await state->table.get(key);
  if (!stored) co_return std::nullopt;
  if (!isSealedRecord(*stored)) {
    // Queued while this read still holds the key, so it runs before anything
    // started after this read returns.
    spawn(State::reseal(state, key));
    co_return stored;
  }
  const CacheKey sealingKey = co_await state->sealingKey();
  co_return openRecord(*sealingKey, key, *stored);
}

Task<void> SealedStore::set(std::string key, Value value) {
  auto state = state_;
  if (!isSealedKey(key)) co_return co_await state->table.set(std::move(key), std::move(value));
  auto turn = co_await state->queues.acquire(key);
  auto sealingKey = co_await state->sealingKey();
  Value record = sealRecord(*sealingKey, key, value);
  co_await state->table.set(std::move(key), std::move(record));
}

Task<void> SealedStore::remove(std::string key) {
  auto state = state_;
  if (!isSealedKey(key)) co_return co_await state->table.remove(std::move(key));
  auto turn = co_await state->queues.acquire(key);
  co_await state->table.remove(std::move(key));
}

Task<std::vector<std::string>> SealedStore::keys(std::string prefix) {
  co_return co_await state_->table.keys(std::move(prefix));
}

}  // namespace velna::core
