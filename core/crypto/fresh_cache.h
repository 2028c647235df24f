// A per-user cache of service answers (device lists, signing states) that
// answers at once while an entry is fresh, answers and refreshes in the
// background while it is stale, and waits for the service after that. Loads
// of the same user are shared; only the newest load of a user writes.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/deferred.h"
#include "core/runtime/task.h"

namespace velna::core {

using CacheClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::seconds kCacheFresh{60};
inline constexpr std::chrono::hours kCacheStale{6};

class FreshCache {
 public:
  using Json = nlohmann::json;
  using Loader = std::function<Task<Json>()>;

  explicit FreshCache(CacheClock clock);

  // force: always a new load, awaited. Background loads swallow failures.
  Task<Json> read(std::string key, bool force, Loader load);
  // Keeps a value a write returned, as if just loaded.
  void keep(const std::string& key, Json value);
  // Every entry at least fresh-limit old, so the next read refreshes.
  void ageAll();
  void forget(const std::string& key);
  void forgetAll();
  std::optional<Json> peek(const std::string& key) const;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point at;
    Json value;
  };
  struct Load {
    std::uint64_t generation;
    Deferred<Json> result;
  };
  struct State {
    CacheClock clock;
    std::map<std::string, Entry> entries;
    std::map<std::string, Load> loads;
    std::uint64_t generations = 0;
  };
  static Deferred<Json> startLoad(const std::shared_ptr<State>& state, const std::string& key, Loader load);
  // Shared with the loads under way, which may outlive the cache.
  std::shared_ptr<State> state_;
};

}  // namespace velna::core
