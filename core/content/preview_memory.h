// Link previews already fetched, kept for the most recently fetched
// addresses so the composer does not ask the service again as the user types.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/runtime/deferred.h"
#include "core/runtime/task.h"

namespace velna::core {

class PreviewMemory {
 public:
  using Preview = std::optional<nlohmann::json>;
  // Asks the service for an address's preview (nothing when it has none).
  using Fetch = std::function<Task<Preview>(std::string url)>;

  static constexpr std::size_t kCapacity = 100;

  explicit PreviewMemory(Fetch fetch) : fetch_(std::move(fetch)) {}

  // The preview of `url`: remembered, shared with a fetch already under way,
  // or fetched now. A failed or empty fetch is remembered as none.
  Task<Preview> preview(std::string url);

  std::size_t remembered() const { return order_.size(); }

 private:
  void remember(const std::string& url, Preview preview);

  Fetch fetch_;
  std::map<std::string, Preview> previews_;
  std::deque<std::string> order_;  // oldest fetch first
  std::map<std::string, Deferred<Preview>> inFlight_;
};

}  // namespace velna::core
