// Reading fields of the service's records, which are untrusted: a missing
// field or one of another kind reads as empty.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace velna::core {

inline std::string textField(const nlohmann::json& record, const char* field) {
  if (!record.is_object()) return {};
  const auto it = record.find(field);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A list cut into consecutive batches of at most `size` items.
inline std::vector<nlohmann::json> batchesOf(const nlohmann::json& list, std::size_t size) {
  std::vector<nlohmann::json> batches;
  for (std::size_t start = 0; start < list.size(); start += size) {
    const std::size_t end = std::min(list.size(), start + size);
    batches.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

}  // namespace velna::core
