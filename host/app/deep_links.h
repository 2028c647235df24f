// velna links handed to the program: those of the first start, and those of
// every later start, which reach the page as the new-URL event.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace velna::host {

inline constexpr const char* kNewUrlEvent = "deep-link://new-url";

class DeepLinks {
 public:
  using Emit = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  DeepLinks(std::vector<std::string> firstStartLinks, Emit emit);

  // The links of the first start: an array of URL strings, or null.
  nlohmann::json current() const;

  // Picks the velna links out of a forwarded argument list and emits one
  // new-URL event with them, in order; nothing when there are none.
  void handleForwardedArgs(const std::vector<std::string>& argv) const;

 private:
  std::vector<std::string> firstStart_;
  Emit emit_;
};

// True when a new-URL payload reads as a JSON array of URL strings.
bool readsAsUrlList(const nlohmann::json& payload);

}  // namespace velna::host
